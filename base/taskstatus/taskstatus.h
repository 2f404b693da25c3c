// The task-status hook.
//
// A tool that runs under a task supervisor can replace Set to report why it
// is about to end; the flag parser hands it the error text just before it
// ends the process after a flag error:
//
//   brisko::taskstatus::Set = [](std::string_view status) { Report(status); };
//
// The default does nothing. Replace it, if at all, before brisko::Init().
#ifndef BRISKO_BASE_TASKSTATUS_TASKSTATUS_H_
#define BRISKO_BASE_TASKSTATUS_TASKSTATUS_H_

#include <string_view>

namespace brisko::taskstatus {

using SetFunction = void (*)(std::string_view status);

// Set(status): the replaceable status operation. Constant-initialised, so it
// is valid in every initialiser and at any time.
extern SetFunction Set;

}  // namespace brisko::taskstatus

#endif  // BRISKO_BASE_TASKSTATUS_TASKSTATUS_H_
