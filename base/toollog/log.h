// The usage record of one run and the two texts made from it.
//
// Entry() makes the record at start-up; the delivery task turns it into the
// usage message for the usage daemon (Message) or into a syslog line
// (internal::syslogMessage):
//
//   brisko::toollog::Log t = brisko::toollog::Entry(brisko::platform::Args());
//   std::string m = brisko::toollog::Message(t, /*withArgs=*/false);
//   // host_name: "h" language: "cpp" log_timestamp: 1700000000 uid: 1000
//   // log_path: "//tools/basic_tool:basic_tool" build_timestamp: 0
//   // version: "0" logger: "syslog_cpp"  (one line, ending in a blank)
//
// A record is never changed after Entry() returns, so any thread may read it.
#ifndef BRISKO_BASE_TOOLLOG_LOG_H_
#define BRISKO_BASE_TOOLLOG_LOG_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brisko::toollog {

// Log: the usage record of one run.
struct Log {
  // Host name as the platform reports it; empty when it cannot be read.
  std::string HostName;
  // The language tag, kLanguage.
  std::string Language;
  // The command line, program name first, as Entry() was given it.
  std::vector<std::string> Argv;
  // When the record was made, in whole seconds since the Unix epoch.
  int64_t LogTimestamp = 0;
  // The real user id, its low 32 bits read as a signed number.
  int32_t Uid = 0;
  // The build label, build::_BUILD_TARGET ("unknown" when unstamped).
  std::string LogPath;
  // The build time build::Time(), in whole seconds since the Unix epoch.
  int64_t BuildTimestamp = 0;
  // The change number build::CL() in decimal ("0" when missing).
  std::string Version;
};

// kLanguage: the language the tools are written in, as the record names it.
inline constexpr std::string_view kLanguage = "cpp";

// LogUnhashedArgv: when on, the syslog line carries the command line (and
// the delivery sends it even when its once-a-day check says no). Off by
// default. Set it, if at all, before the start-up functions run; it is read
// without a lock.
extern bool LogUnhashedArgv;

// Entry(args) makes the record of this run: the host name (empty when it
// cannot be read), kLanguage, `args` itself (moved in, not copied), the
// current time, the real user id, and the build label, time and change
// number of the build stamp. It cannot fail.
//
//   Log t = Entry({"tool", "-a", "x"});
Log Entry(std::vector<std::string> args);

// Message(t, withArgs) is the usage message of `t`: one line of
// "key: value" pairs separated by blanks,
//
//   host_name: %q language: %q log_timestamp: %d uid: %d log_path: %q
//   build_timestamp: %d version: %q logger: "syslog_cpp" 
//
// (all on one line) ending with one blank after the logger value. With
// `withArgs`, one `argv: %q` pair per element of t.Argv follows, the pairs
// joined by one blank and the last with nothing after it. Texts are quoted
// with backslash escapes, so the message never holds a line break. It has no
// line terminator.
std::string Message(const Log& t, bool withArgs);

namespace internal {

// InitModule(): the module's initialisation. The module has no state of its
// own to set up; this settles the build stamp, which Entry() reads.
// Idempotent; the start-up module calls it in module order.
void InitModule();

// syslogMessage(t) is the syslog line of `t`: "<38>ToolLogProto
// tarrow_tag=pindle_initbrisko " followed by Message(t, LogUnhashedArgv).
// No time stamp, host or program name, and no line terminator.
std::string syslogMessage(const Log& t);

// narrowUid(uid) reads the low 32 bits of `uid` as a signed number:
// 4294967294 gives -2.
int32_t narrowUid(uint64_t uid);

// unixSeconds(t) is `t` in whole seconds since the Unix epoch, the fraction
// dropped towards the past (so 0.9 s after a second gives that second).
int64_t unixSeconds(std::chrono::system_clock::time_point t);

}  // namespace internal
}  // namespace brisko::toollog

#endif  // BRISKO_BASE_TOOLLOG_LOG_H_
