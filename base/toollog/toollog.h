// Tool usage logging: the usage record of each run (log.h) and its delivery.
//
//   brisko::toollog::Log t = brisko::toollog::Entry(args);
//   std::string line = brisko::toollog::Message(t, /*withArgs=*/true);
#ifndef BRISKO_BASE_TOOLLOG_TOOLLOG_H_
#define BRISKO_BASE_TOOLLOG_TOOLLOG_H_

#include "base/toollog/log.h"

#endif  // BRISKO_BASE_TOOLLOG_TOOLLOG_H_
