/*
 * Holds the status hook, which by default discards its text.
 */
#include "base/taskstatus/taskstatus.h"

namespace brisko::taskstatus {
namespace {
void IgnoreStatus(std::string_view) {}
}  // namespace

constinit SetFunction Set = &IgnoreStatus;

}  // namespace brisko::taskstatus
