// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AboutBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <portaudio.h>
#include <pugixml.hpp>
#include <sndfile.h>

#include "Version.h"
#include "app/Icons.h"

namespace quellora {

namespace {

constexpr int IconSize = 64;

// PUGIXML_VERSION is major * 1000 + minor * 10 (1.13 is 1130).
QString pugixmlVersion() {
  // Integer division splits the number: 1130 / 1000 is 1, and the remainder 130 / 10 is 13, which
  // gives "1.13". A last digit other than 0 is dropped.
  return QString("%1.%2").arg(PUGIXML_VERSION / 1000).arg(PUGIXML_VERSION % 1000 / 10);
}

} // namespace

QString aboutText() {
  // One call to arg fills all six places in a single pass, so a percent sign inside a library's
  // version text is not taken for a place marker. The two texts that come from the audio libraries
  // are escaped because the label reads the result as HTML.
  return QString("<h3>Quellora %1</h3>"
                 "<p>Design noise that changes over time and listen to it while editing.</p>"
                 "<p>Free software under the GNU General Public License, version 3 or later "
                 "(%2). There is no warranty.</p>"
                 "<p>Running on:<br>Qt %3<br>%4<br>%5<br>pugixml %6</p>")
      .arg(QUELLORA_VERSION, QUELLORA_LICENSE, QString::fromLatin1(qVersion()),
           QString::fromUtf8(Pa_GetVersionText()).toHtmlEscaped(),
           QString::fromUtf8(sf_version_string()).toHtmlEscaped(), pugixmlVersion());
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Quellora");
  auto* icon = new QLabel(this);
  icon->setPixmap(applicationIcon().pixmap(IconSize, IconSize));
  icon->setAlignment(Qt::AlignTop);
  m_text = new QLabel(aboutText(), this);
  m_text->setObjectName("aboutText");
  m_text->setTextFormat(Qt::RichText);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role, so the button box emits rejected and not accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Created without a parent; addLayout below hands it to the dialog's layout, which then owns it.
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(m_text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

} // namespace quellora
