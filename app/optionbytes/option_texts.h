#pragma once

#include "settings/window_settings.h"

#include <QString>

#include <memory>

class QTranslator;

// The option-byte items in the language chosen in Settings: English through the translation
// compiled from translations/option_texts_en.ts into the program's resources; Chinese, the
// items' own texts, needs none (null).
std::unique_ptr<QTranslator> option_texts_translator(OptionTexts texts);

// `item` as `translator` gives it; the item itself without a translator or a translation.
QString option_item_text(const QTranslator *translator, const QString &item);
