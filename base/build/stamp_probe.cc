// Prints the build variables of this executable, one "NAME=text" line each,
// then "Time=<seconds>" and "CL=<number>". tests/stamp/stamp_test.sh links it
// with and without a stamp and reads what it prints.
#include <cinttypes>
#include <cstdio>

#include "base/build/build.h"

int main() {
  namespace build = brisko::build;
  for (const build::internal::Variable& v : build::internal::variables) {
    std::printf("%.*s=%.*s\n", static_cast<int>(v.name.size()), v.name.data(),
                static_cast<int>(v.text->size()), v.text->data());
  }
  std::printf("Time=%" PRId64 "\n",
              static_cast<int64_t>(build::Time().time_since_epoch().count()));
  std::printf("CL=%" PRId64 "\n", build::CL());
  return 0;
}
