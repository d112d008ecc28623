// The command line of NetworkDataService: its options, the usage text, and
// what is wrong with a command line that is not one.
#pragma once

#include <string>
#include <vector>

namespace service {

// Every message on stderr begins with it.
inline constexpr char kProgramName[] = "NetworkDataService";

struct Options {
  std::string mode;  // "", "once", "check-config", "status", "reports", "requeue", "release",
                     // "install",
                     // "uninstall", "help", "version"
  std::string appData;
  long periodSeconds = -1;  // --period-seconds: overrides [Other] Timer
  std::string datastore;    // --datastore: --status or --reports without the settings
  std::string since;        // --reports --since YYYY-MM-DD
  long days = -1;           // --reports --days N; -1: not given
  bool json = false;
  std::vector<std::string> digests;  // --requeue's and --release's
};

// The longest --period-seconds taken: a year.
inline constexpr long kMaxPeriodSeconds = 366L * 24 * 3600;
// The most days --reports --days takes: a hundred years.
inline constexpr long kMaxReportDays = 36600;

// Fills `options` from the arguments after the program's name. Returns ""
// for a command line, else what is wrong with it ("unknown option '--bogus'").
std::string ParseCommandLine(const std::vector<std::string>& args, Options* options);

// The two lines a bad command line gets on stderr instead of the help.
std::string UsageError(const std::string& what);

extern const char kUsage[];

}  // namespace service
