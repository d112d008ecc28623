/*
 * Builds the text of the systemd unit, in which only the path of the binary varies.
 */
#include "service/unit_file.h"

namespace service {

// The result must equal the packaged unit file character for character, apart from the path, and a
// test compares the two. A change to a setting or even to a comment in this text therefore has to
// be made in packaging/KarrowinDataManager.service too.
std::string UnitFileText(const std::string& binaryPath) {
  return "[Unit]\n"
         "Description=Karrowin 4 Data Manager\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" + binaryPath + "\n"
         "Restart=on-failure\n"
         "RestartSec=30s\n"
         "# The first tick drains the mailbox before the service reports ready,\n"
         "# and a stop waits for a tick in progress.\n"
         "TimeoutStartSec=30min\n"
         "TimeoutStopSec=30min\n"
         "# Date texts are compared across runs: keep the locale fixed.\n"
         "Environment=LANG=C.UTF-8\n"
         "UMask=0027\n"
         "NoNewPrivileges=yes\n"
         "ProtectSystem=full\n"
         "ProtectHome=yes\n"
         "PrivateTmp=yes\n"
         "PrivateDevices=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectControlGroups=yes\n"
         "RestrictSUIDSGID=yes\n"
         "LockPersonality=yes\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

}  // namespace service
