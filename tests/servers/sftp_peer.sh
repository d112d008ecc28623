# shellcheck shell=bash
# The SFTP peer of tests/servers/start and stop: OpenSSH's sshd on
# 127.0.0.1 with its own configuration and ed25519 host key, serving only
# internal-sftp to one chrooted account that logs in with a password or an
# ed25519 or ECDSA key. sshd takes a chroot only when every folder above it
# is root's and writable by no one else, which no folder below /tmp is, so
# the tree lives in a folder of its own below /srv, made here and removed by
# stop; so is the account (password logins need a system account). Both
# are named after the port, which no other running set holds.
# The tree mirrors pure-ftpd's: the login folder's parent holds Uploads/.

# start_sftp_peer DIR PORT LOG: starts sshd, records its pid and writes the
# peer's variables to DIR/sftp/servers.env.
start_sftp_peer() {
  local dir=$1 port=$2 log=$3
  local sftp="$dir/sftp" user="karrowin-sftp-$port" outer="/srv/karrowin-sftp-$port"
  local root="$outer/root" password
  command -v /usr/sbin/sshd >/dev/null || { echo "sshd not found (openssh-server)" >&2; return 1; }
  rm -rf "$sftp"
  mkdir -p "$sftp"
  # A set that was never stopped may have left its account and tree.
  remove_sftp_peer "$port"
  useradd --system --no-create-home --home-dir /field --shell /usr/sbin/nologin \
    --user-group "$user" >>"$log" 2>&1 || { echo "useradd $user failed" >&2; return 1; }
  echo "$port" >"$sftp/port"
  password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s:%s\n' "$user" "$password" | chpasswd >>"$log" 2>&1 ||
    { echo "chpasswd failed" >&2; return 1; }
  install -d -o root -g root -m 0755 "$outer" "$root" "$outer/keys"
  install -d -o "$user" -g "$user" -m 0755 "$root/field" "$root/Uploads"
  local sub
  for sub in LabResults Samples Stations Boreholes Projects Schedules; do
    install -d -o "$user" -g "$user" -m 0755 "$root/Uploads/$sub"
  done
  {
    ssh-keygen -q -t ed25519 -N '' -C karrowin-test-host -f "$sftp/host_ed25519" &&
      ssh-keygen -q -t ed25519 -N '' -C karrowin-test -f "$sftp/client_ed25519" &&
      ssh-keygen -q -t ecdsa -b 256 -N "$password" -C karrowin-test -f "$sftp/client_ecdsa"
  } >>"$log" 2>&1 || { echo "ssh-keygen failed" >&2; return 1; }
  cat "$sftp/client_ed25519.pub" "$sftp/client_ecdsa.pub" >"$outer/keys/authorized_keys"
  chmod 644 "$outer/keys/authorized_keys"
  # The client keys are the service user's to read, as in a real setup.
  chmod 644 "$sftp/client_ed25519" "$sftp/client_ecdsa"
  # sshd keeps its privilege separation in this fixed folder, which the
  # package would make at boot; it is made here when missing and left.
  [ -d /run/sshd ] || install -d -o root -g root -m 0755 /run/sshd
  cat >"$sftp/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $sftp/host_ed25519
PidFile $sftp/sshd.pid
UsePAM no
PermitRootLogin no
AllowUsers $user
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $outer/keys/authorized_keys
AuthenticationMethods any
Subsystem sftp internal-sftp
ChrootDirectory $root
ForceCommand internal-sftp -d /field
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
MaxStartups 100
MaxAuthTries 6
LoginGraceTime 30
LogLevel VERBOSE
CONF
  /usr/sbin/sshd -t -f "$sftp/sshd_config" >>"$log" 2>&1 ||
    { echo "sshd refused its configuration" >&2; return 1; }
  /usr/sbin/sshd -f "$sftp/sshd_config" -E "$sftp/sshd.log" >>"$log" 2>&1 ||
    { echo "sshd did not start" >&2; return 1; }
  wait_for_file "$sftp/sshd.pid" || { echo "sshd wrote no pid file" >&2; return 1; }
  record_pid "$dir" sshd "$(cat "$sftp/sshd.pid")"
  local fingerprint
  fingerprint=$(ssh-keygen -l -E sha256 -f "$sftp/host_ed25519.pub" | cut -d' ' -f2)
  printf '127.0.0.1 %s\n' "$(cut -d' ' -f1,2 "$sftp/host_ed25519.pub")" |
    sed "s/^127.0.0.1/[127.0.0.1]:$port/" >"$sftp/known_hosts"
  chmod 644 "$sftp/known_hosts"
  cat >"$sftp/servers.env" <<ENV
export TEST_SFTP_PORT=$port
export TEST_SFTP_USER='$user'
export TEST_SFTP_PASSWORD='$password'
export TEST_SFTP_UID=$(id -u "$user")
export TEST_SFTP_HOST_KEY='$fingerprint'
export TEST_SFTP_KNOWN_HOSTS='$sftp/known_hosts'
export TEST_SFTP_KEY='$sftp/client_ed25519'
export TEST_SFTP_ECDSA_KEY='$sftp/client_ecdsa'
export TEST_SFTP_ROOT='$root'
export TEST_SFTP_LOGIN_DIR='$root/field'
export TEST_SFTP_UPLOADS='$root/Uploads'
ENV
}

# remove_sftp_peer PORT: the account and tree of the set on that port.
remove_sftp_peer() {
  local user="karrowin-sftp-$1" outer="/srv/karrowin-sftp-$1"
  if id "$user" >/dev/null 2>&1; then
    userdel "$user" >/dev/null 2>&1 || true
    getent group "$user" >/dev/null && groupdel "$user" >/dev/null 2>&1
  fi
  [ -n "$1" ] && rm -rf "$outer"
  return 0
}

# stop_sftp_peer DIR: after sshd has stopped.
stop_sftp_peer() {
  [ -f "$1/sftp/port" ] || return 0
  remove_sftp_peer "$(cat "$1/sftp/port")"
  rm -f "$1/sftp/port"
}
