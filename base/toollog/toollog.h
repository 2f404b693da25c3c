// Tool usage logging: the usage record of each run (log.h) and its delivery.
//
// Init() is the usage logger's start-up function; brisko::Init() runs it
// once, after the command line has been parsed. It makes the record of the
// run on the calling thread and hands it to one background task, then
// returns at once. The task delivers the record one of two ways:
//
//   - to the usage daemon, on every run: the full usage message, with one
//     `argv` pair per argument, over a stream Unix socket at tivvyAddress.
//     Tried only on a host whose name ends with one of tivvyHostSuffixes,
//     and only while LogUnhashedArgv is off;
//   - otherwise, or when the daemon cannot be reached or does not take the
//     whole message within writeTimeout, to syslog (the first of
//     syslogEndpoints that connects, as a datagram, stream or sequenced
//     packet socket, in that order) as one syslog line, at most once in 24
//     hours for each tool and user. The limit is kept by an empty marker
//     file, /tmp/initbrisko_syslog_dir.<uid>/<label with "/" and "." made
//     "_">, whose modification time is that of the last syslog attempt.
//     The marker directory must be a real directory owned by the user with
//     permission bits 0700 exactly; otherwise no syslog line is sent.
//
// Nothing is ever reported, and nothing ever waits for the task: a tool may
// return from main, or exit, while the task is anywhere in its work, and
// then the record may not be sent at all. Each send is bounded by
// writeTimeout; every socket and file is opened close-on-exec and closed
// before the task moves on.
//
//   // A tool that wants the command line in syslog sets the switch before
//   // the start-up sequence runs:
//   int main() {
//     brisko::toollog::LogUnhashedArgv = true;
//     brisko::Init();
//   }
#ifndef BRISKO_BASE_TOOLLOG_TOOLLOG_H_
#define BRISKO_BASE_TOOLLOG_TOOLLOG_H_

#include <array>
#include <chrono>
#include <span>
#include <string_view>

#include "base/toollog/log.h"

namespace brisko::toollog {

// Module settings.
//
// They are plain constant-initialised data, so they hold their defaults
// before any initialiser runs. The delivery task reads them without a lock:
// a tool that changes one does so before brisko::Init(), and whatever it
// points them at must live until the process ends. LogUnhashedArgv is
// declared in log.h.
//
// The defaults of the first three can be chosen when the library is
// configured, so that a site builds its own values in:
//
//   cmake -DBRISKO_USAGE_HOST_SUFFIXES=".corp.example;.lab.example"
//         -DBRISKO_USAGE_DAEMON_ADDRESS=/run/usage-daemon.sock
//         -DBRISKO_SYSLOG_ENDPOINTS="/dev/log;/run/syslog" ...

// tivvyHostSuffixes: the usage daemon is tried only on a host whose name
// ends with one of these, compared byte for byte (case-sensitive); a host
// name shorter than a suffix does not match it. Defaults:
// ".usage-logging.internal" and ".usage-logging.home.arpa", names under the
// two suffixes set aside for private networks (".internal", and
// ".home.arpa" of RFC 8375), which no public host carries. An empty suffix
// matches every host.
extern std::array<std::string_view, 2> tivvyHostSuffixes;

// tivvyAddress: the socket name of the usage daemon, "@brisko-toollogger-
// tivvy" by default. A name that begins with "@" lies in Linux's abstract
// socket namespace; any other name is a file-system path.
extern std::string_view tivvyAddress;

// syslogEndpoints: the syslog socket paths, tried in order for each socket
// kind. Defaults: "/dev/log", then "/var/run/syslog".
extern std::span<const std::string_view> syslogEndpoints;

// writeTimeout: the deadline of each send, counted from just before the
// write. One second by default.
extern std::chrono::nanoseconds writeTimeout;

// Init() makes the usage record of this run from a copy of the process's
// argument vector (Entry, log.h) and starts the delivery task on it, then
// returns without waiting. Only in-memory work and cheap reads (host name,
// clock, user id, build stamp) happen on the calling thread. The start-up
// sequence calls it once; the record lives until the process ends. When no
// thread can be started, the record is silently not delivered.
//
//   brisko::RegisterInit(brisko::toollog::Init);
void Init();

// internal::InitModule(), declared in log.h, is the module's initialisation:
// it has no work of its own and runs before main (constructor priority 106,
// after the build stamp).
}  // namespace brisko::toollog

#endif  // BRISKO_BASE_TOOLLOG_TOOLLOG_H_
