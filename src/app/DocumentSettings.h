// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// View state that belongs to one document but not in its file (the loop
// region, Follow playback, ...) is kept in the settings, under a group named
// for the document's file.

#include <QString>

namespace quellora {

// The settings group of the document at path ("documents/<hash of the
// canonical path>"); empty for a document without a file, whose view state
// is not remembered.
QString documentSettingsGroup(const QString& path);

} // namespace quellora
