#include "service/command_line.h"

#include <cerrno>
#include <cstdlib>

#include "service/reports.h"

namespace service {

const char kUsage[] =
    "Usage: NetworkDataService [--appdata DIR] [--period-seconds N] [--once]\n"
    "       NetworkDataService [--appdata DIR] --check-config\n"
    "       NetworkDataService [--appdata DIR | --datastore DIR] --status [--json]\n"
    "       NetworkDataService [--appdata DIR | --datastore DIR] --reports\n"
    "                          [--since YYYY-MM-DD | --days N] [--json]\n"
    "       NetworkDataService [--appdata DIR] --requeue [DIGEST...]\n"
    "       NetworkDataService [--appdata DIR] --release [DIGEST...]\n"
    "       NetworkDataService --install | --uninstall | --help | -h | --version | -V\n"
    "\n"
    "Without a mode option the service runs in the foreground until SIGTERM or\n"
    "SIGINT: it starts, runs its first poll cycle, then one cycle per timer\n"
    "period ([Other] Timer minutes in the settings file).\n"
    "\n"
    "  --appdata DIR    application-data folder (default: $KARROWIN_APPDATA,\n"
    "                   else /var/lib); settings in DIR/KOVA/Karrowin4/Network/\n"
    "                   data_service.ini, log in DIR/KOVA/Karrowin4/Logs/\n"
    "  --once           start, run one poll cycle, stop\n"
    "  --period-seconds N  seconds between poll cycles, overriding [Other] Timer\n"
    "                   (for testing and diagnosis)\n"
    "  --check-config   show the effective settings (secrets masked) and paths,\n"
    "                   try each configured server, exit non-zero on a problem\n"
    "  --status         show what the service did last, what waits and what needs\n"
    "                   a person; read-only, safe while the service runs\n"
    "  --reports        show what came in (mails and FTP files) and what became\n"
    "                   of each, from the intake journal, newest last; read-only\n"
    "  --since YYYY-MM-DD  with --reports: from that day on\n"
    "  --days N         with --reports: the last N days and today (default 7)\n"
    "  --json           with --status or --reports: the same as JSON\n"
    "  --datastore DIR  with --status or --reports: the data store, without reading the\n"
    "                   settings (for a monitoring account)\n"
    "  --requeue [DIGEST...]  put the dead letters named (by the digest\n"
    "                   --status shows; all without one) back into the queue\n"
    "  --release [DIGEST...]  let the reports kept aside (the service died twice\n"
    "                   while handling each) be handled again; all without one\n"
    "  --install        write the systemd unit "
    "KarrowinDataManager.service\n"
    "                   (and create its system user karrowin when missing)\n"
    "  --uninstall      remove that unit\n"
    "  -h, --help       show this help\n"
    "  -V, --version    show the version\n"
    "\n"
    "Exit codes: 0 success; 1 the start failed; 2 bad command line;\n"
    "3 --check-config found a problem; 4 --install/--uninstall failed;\n"
    "5 another instance works the same settings or data store.\n"
    "--status: 0 nothing needs a person; 1 something does; 3 the status cannot\n"
    "be read.\n";

namespace {

struct ModeOption {
  const char* option;
  const char* mode;
};

constexpr ModeOption kModes[] = {
    {"--once", "once"},       {"--check-config", "check-config"},
    {"--status", "status"},   {"--requeue", "requeue"},
    {"--install", "install"}, {"--uninstall", "uninstall"},
    {"--help", "help"},       {"-h", "help"},
    {"--version", "version"}, {"-V", "version"},
    {"--release", "release"}, {"--reports", "reports"},
};

const char* ModeOf(const std::string& option) {
  for (const ModeOption& m : kModes)
    if (option == m.option) return m.mode;
  return nullptr;
}

bool TakesValue(const std::string& option) {
  return option == "--appdata" || option == "--datastore" || option == "--period-seconds" ||
         option == "--since" || option == "--days";
}

// A whole number of seconds, 0 to a year; -1 when the text is none.
long PeriodSeconds(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return errno == 0 && value <= kMaxPeriodSeconds ? value : -1;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::string ParseCommandLine(const std::vector<std::string>& args, Options* options) {
  Options o;
  std::string modeOption;  // as written, for a second mode's message
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i], value;
    bool joined = false;  // "--appdata=DIR"
    const size_t equals = option.find('=');
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.erase(equals);
      joined = true;
    }
    if (TakesValue(option)) {
      if (!joined) {
        if (i + 1 == args.size() || args[i + 1].rfind("--", 0) == 0)
          return "option " + Quoted(option) + " needs a value";
        value = args[++i];
      }
      if (value.empty()) return "option " + Quoted(option) + " needs a value";
      if (option == "--appdata") {
        o.appData = value;
      } else if (option == "--datastore") {
        o.datastore = value;
      } else if (option == "--since") {
        if (ReportsSince(value, -1, 0) == 0)
          return "invalid value " + Quoted(value) + " for '--since' (a day as YYYY-MM-DD)";
        o.since = value;
      } else if (option == "--days") {
        o.days = PeriodSeconds(value);  // whole and not negative
        if (o.days < 0 || o.days > kMaxReportDays)
          return "invalid value " + Quoted(value) + " for '--days' (whole days, 0 to " +
                 std::to_string(kMaxReportDays) + ")";
      } else {
        o.periodSeconds = PeriodSeconds(value);
        if (o.periodSeconds < 0)
          return "invalid value " + Quoted(value) +
                 " for '--period-seconds' (whole seconds, 0 to " +
                 std::to_string(kMaxPeriodSeconds) + ")";
      }
      continue;
    }
    const char* mode = ModeOf(option);
    if (joined && (mode || option == "--json"))
      return "option " + Quoted(option) + " takes no value";
    if (mode) {
      if (!o.mode.empty() && o.mode != mode)
        return Quoted(modeOption) + " and " + Quoted(option) + " cannot be used together";
      o.mode = mode;
      modeOption = option;
    } else if (option == "--json") {
      o.json = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return "unknown option " + Quoted(args[i]);
    } else if (o.mode == "requeue" || o.mode == "release") {
      o.digests.push_back(args[i]);
    } else {
      return "unexpected argument " + Quoted(args[i]);
    }
  }
  const bool readOnly = o.mode == "status" || o.mode == "reports";
  if (o.json && !readOnly) return "'--json' works only with '--status' or '--reports'";
  if (!o.datastore.empty() && !readOnly)
    return "'--datastore' works only with '--status' or '--reports'";
  if ((!o.since.empty() || o.days >= 0) && o.mode != "reports")
    return std::string(o.since.empty() ? "'--days'" : "'--since'") + " works only with '--reports'";
  if (!o.since.empty() && o.days >= 0) return "'--since' and '--days' cannot be used together";
  if (!o.datastore.empty() && !o.appData.empty())
    return "'--datastore' and '--appdata' cannot be used together";
  if (o.periodSeconds >= 0 && o.mode != "" && o.mode != "once")
    return "'--period-seconds' works only when the service runs (no mode option, or '--once')";
  *options = std::move(o);
  return "";
}

std::string UsageError(const std::string& what) {
  return std::string(kProgramName) + ": " + what + "\nTry '" + kProgramName + " --help'.\n";
}

}  // namespace service
