// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line: quellora [options] [DOCUMENT]. It is read before
// the application object exists, so that --help, --version and mistakes are
// answered without a display; the toolkit's own options (-platform, -style,
// -display...) pass through to the application object.

#include <QString>
#include <QStringList>
#include <optional>

namespace quellora {

struct StartRequest {
  // Set when the program ends at once with this status after printing text.
  std::optional<int> exitCode;
  QString text;
  bool textIsError = false;
  // The document to open, an absolute local path; empty for none.
  QString document;
};

// arguments[0] is the program; the rest as given.
StartRequest parseCommandLine(const QStringList& arguments);

// A document argument as a local path: a file:// URL (file managers pass
// them) becomes its path; anything else is taken as a path.
QString documentPath(const QString& argument);

} // namespace quellora
