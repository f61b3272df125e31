#pragma once

#include <QString>

namespace bench {

// Progress goes to stderr; stdout carries only the table.
void progress(const QString &text);

// The bench itself broke (wrong devices, an installation that does not verify, digests that
// disagree, a tool that did not run): says why on stderr, stops every process the bench
// started (StartedProcesses) and exits with status 1. A missed target never comes here.
[[noreturn]] void fail(const QString &why);

} // namespace bench
