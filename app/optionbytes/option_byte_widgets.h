#pragma once

#include "optionbytes/option_bytes.h"

class QTranslator;
class QWidget;

// Widget side of the option-byte layout, shared by every window whose form carries the
// option widgets under their usual object names (comboBox_RDP, lineEdit_SDK_STRT,
// checkBox_sec_0_3, ...). Widgets missing under `root` are skipped.

// Fills the seven combo boxes once, first item current; the three with the longest items
// widen to them. A `translator` gives the items in its language (option_texts.h).
void fill_option_byte_combos(QWidget *root, const QTranslator *translator = nullptr);

// Combo indices, PCROP numbers as plain decimal text, and check marks.
void show_option_byte_fields(QWidget *root, const OptionByteFields &fields);

// The reverse; a PCROP text that is not an unsigned 32-bit decimal reads as 0.
OptionByteFields take_option_byte_fields(const QWidget *root);
