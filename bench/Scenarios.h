#pragma once

namespace bench {

struct Options;
class Report;

// Each scenario measures one piece of what a user waits for and adds its rows to the report.
// See the README's "Benchmarks" section for how each figure is taken.

// A scan of `units` ready head units, against the same adb command lines run by bash; and the
// main thread's longest gap during it. throughServer: the units sit behind a real adb server
// (SimulatedUnits.h), for the installer and the script alike.
void benchScan(const Options &options, Report &report, int units, bool throughServer = false);
// An installation from the confirmation to its report, against the same seven command lines
// run by bash; the main thread's longest gap during it; the APK digest before the confirmation.
void benchInstall(const Options &options, Report &report, bool throughServer = false);
// The window following the simulated unit being plugged in and unplugged, without a click,
// against a scan of that unit alone; the main thread's longest gap while it follows.
void benchFollowing(const Options &options, Report &report);
// The owner's connect over Wi-Fi to the unit shown, against a scan of the same unit; the unit's
// connection dropped and back, each to the badge saying it.
void benchWifi(const Options &options, Report &report);
// Taking the translation off a unit, from the owner's answer to the report, against the same
// command lines run by bash.
void benchRemoval(const Options &options, Report &report);
// Pairing by code: the owner's "Подключить" in the Wi-Fi dialog to the window showing the unit
// read over the installer's link, a new key each time, against the helper's pairing, its link
// and the same scan run by bash.
void benchPairing(const Options &options, Report &report);
// One scan of a unit in «Отладка по Wi-Fi» over the installer's own TLS link (pelmar-pair
// link), against the same scan over the real adb server to the same unit's plain TCP port.
void benchLinkScan(const Options &options, Report &report);
// fileSha256 against `openssl dgst -sha256`.
void benchDigest(const Options &options, Report &report);
// The installer's start-up to its window shown, and its peak resident memory.
void benchStartup(const Options &options, Report &report);

// Diagnosis, printed on stdout: every command line of a scan and an installation run
// alternately through AdbProcessRunner and a bare posix_spawn.
void explain(const Options &options);

} // namespace bench
