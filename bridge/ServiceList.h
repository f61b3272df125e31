#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the installer knows about the device's list of enabled accessibility services (the
// secure setting "enabled_accessibility_services"): when an answer is such a list, how our
// service is added to it, and when the service counts as switched on.

// True when both name one component, in either of the forms Android reads: the class whole
// ("pkg/pkg.Cls") or relative to the package ("pkg/.Cls").
bool sameComponent(const QString &piece, const QString &component);

// True when one of the pieces names the component, in either form.
bool namesComponent(const QStringList &pieces, const QString &component);

// True when the answer to "settings get secure enabled_accessibility_services" really is a
// services list: empty, "null", the missing-value text, or ":"-separated pieces each of which
// is a component name (package, "/", class; letters, digits, "_", "$" and "." on each side).
// Anything else (the tool's "error: ..." text, a shell complaint) is not a list, and writing
// it back would replace the device's real list with it.
bool isServicesList(const QString &answer);

// The list to write: the current pieces in their order, empty pieces dropped, with the service
// appended unless one piece already names it (in either form). Nothing is removed or
// reordered. No value when the answer is not a services list.
std::optional<QString> composeServicesList(const QString &answer, const QString &service);

// The list to write when our service goes: the current pieces in their order, empty pieces
// dropped (as the composition reads them), every piece naming the service (in either form)
// left out and every other piece kept exactly as it was, duplicates among them. Empty when
// nothing else is left.
// No value when the answer is not a services list.
std::optional<QString> listWithoutService(const QString &answer, const QString &service);

// True when the answer is a services list and one of its pieces names the service, in either
// form.
bool listNamesService(const QString &answer, const QString &service);

// The pieces of a services list in their order, empty pieces dropped; none for "null", empty
// or the missing-value text. Only meaningful for an answer that isServicesList accepts.
QStringList servicesOf(const QString &answer);

// True when the colon-separated services list names the service, in either form, and the
// switch answer ("settings get secure accessibility_enabled") is exactly "1".
bool serviceIsActive(const QString &servicesAnswer, const QString &switchAnswer,
                     const QString &service);
