/*
 * Carries option-byte values between an OptionByteFields and the widgets of a form, found by
 * object name. The combo boxes are driven by one table, which pairs an object name with its items
 * and the field it stands for. Combos must be filled before fields are shown or taken, because the
 * current index is itself the value.
 */
#include "app/optionbytes/option_byte_widgets.h"

#include "app/optionbytes/option_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace {

template <typename T> T *child(const QWidget *root, const QString &name)
{
    // Searches the whole tree below `root`; null when no object has both this name and this type,
    // which the callers take as "skip".
    return root->findChild<T *>(name);
}

} // namespace

void fill_option_byte_combos(QWidget *root, const QTranslator *translator)
{
    for (const OptionComboList &list : option_combo_lists()) {
        auto *combo = child<QComboBox>(root, QLatin1String(list.object_name));
        if (!combo)
            continue;
        // Items are appended to those already there, so a second call would list each one twice.
        for (const QString &item : list.items)
            combo->addItem(option_item_text(translator, item));
        combo->setCurrentIndex(0);
        if (list.adjust_to_contents)
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
}

void show_option_byte_fields(QWidget *root, const OptionByteFields &fields)
{
    // `list.field` is a pointer to member: the same loop serves every combo, and item order, not
    // item text, carries the meaning, so translated items work unchanged.
    for (const OptionComboList &list : option_combo_lists())
        if (auto *combo = child<QComboBox>(root, QLatin1String(list.object_name)))
            combo->setCurrentIndex(fields.*list.field);
    if (auto *edit = child<QLineEdit>(root, sdk_strt_edit_name))
        edit->setText(QString::number(fields.sdk_strt));
    if (auto *edit = child<QLineEdit>(root, sdk_end_edit_name))
        edit->setText(QString::number(fields.sdk_end));
    for (int k = 0; k < wrp_group_count; ++k)
        if (auto *box = child<QCheckBox>(root, wrp_check_box_name(k)))
            box->setChecked(fields.wrp[size_t(k)]);
}

OptionByteFields take_option_byte_fields(const QWidget *root)
{
    // A field whose widget is missing keeps what a new OptionByteFields holds.
    OptionByteFields fields;
    for (const OptionComboList &list : option_combo_lists())
        if (auto *combo = child<QComboBox>(root, QLatin1String(list.object_name)))
            fields.*list.field = combo->currentIndex();
    if (auto *edit = child<QLineEdit>(root, sdk_strt_edit_name))
        fields.sdk_strt = parse_option_number_field(edit->text());
    if (auto *edit = child<QLineEdit>(root, sdk_end_edit_name))
        fields.sdk_end = parse_option_number_field(edit->text());
    for (int k = 0; k < wrp_group_count; ++k)
        if (auto *box = child<QCheckBox>(root, wrp_check_box_name(k)))
            fields.wrp[size_t(k)] = box->isChecked();
    return fields;
}
