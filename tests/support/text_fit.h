#pragma once

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

// Finds every text of a shown window that its widget cannot show whole at the fonts in use:
// labels, buttons, check boxes, radio buttons, read-only line edits (status lines), and each
// combo item both in the closed box and in its open list. A text fits when its advance fits the
// width (narrower is elided or cut) and its glyphs, on a line centred as these widgets centre it,
// stay inside the height. Each entry names the widget, the text, what it needs and what it has.
namespace text_fit {

inline QString describe(const QWidget *widget, const QString &text, const QSize &needed,
                        const QSize &has)
{
    return QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(widget->objectName(), text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(has.width())
        .arg(has.height());
}

// Checks `text` drawn in `font` inside `area` with `vertical` alignment; appends what is cut.
inline void check_text(const QWidget *widget, const QFont &font, const QString &text,
                       const QRect &area, Qt::Alignment vertical, QStringList &cut)
{
    const QFontMetrics metrics(font);
    const int advance = metrics.size(Qt::TextShowMnemonic, text).width();
    QString shown = text;
    shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QRect ink = metrics.tightBoundingRect(shown); // relative to the baseline
    int line_top = area.top() + (area.height() - metrics.height()) / 2;
    if (vertical & Qt::AlignTop)
        line_top = area.top();
    else if (vertical & Qt::AlignBottom)
        line_top = area.bottom() + 1 - metrics.height();
    const int baseline = line_top + metrics.ascent();
    const bool wide_enough = advance <= area.width();
    const bool tall_enough =
        baseline + ink.top() >= area.top() && baseline + ink.bottom() <= area.bottom();
    if (!wide_enough || !tall_enough)
        cut.append(describe(widget, text, QSize(advance, ink.height()), area.size()));
}

inline void check_label(const QLabel *label, QStringList &cut)
{
    if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
        return;
    const int margin = label->margin();
    const QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    check_text(label, label->font(), label->text(), area,
               label->alignment() & Qt::AlignVertical_Mask, cut);
}

inline void check_button(const QAbstractButton *button, QStringList &cut)
{
    if (button->text().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (!qobject_cast<const QPushButton *>(button))
        return; // tool buttons show their icons
    const QRect area = button->style()->subElementRect(contents, &option, button);
    check_text(button, button->font(), button->text(), area, Qt::AlignVCenter, cut);
}

// Each item as the closed box shows it when current, then the open list's rows, each of
// which must get the width its delegate asks for.
inline void check_combo_box(QComboBox *combo, QStringList &cut)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i)
        check_text(combo, combo->font(), combo->itemText(i), field, Qt::AlignVCenter, cut);

    combo->showPopup();
    QAbstractItemView *list = combo->view();
    if (!QTest::qWaitForWindowExposed(list->window())) {
        cut.append(combo->objectName() + QStringLiteral(": the list did not open"));
        return;
    }
    const int width = list->viewport()->width();
    for (int i = 0; i < combo->count(); ++i) {
        const QModelIndex index = list->model()->index(i, combo->modelColumn());
        const QSize needed = list->sizeHintForIndex(index);
        const QSize has(width, list->visualRect(index).height());
        if (needed.width() > has.width() || needed.height() > has.height())
            cut.append(QStringLiteral("list of ") +
                       describe(combo, combo->itemText(i), needed, has));
    }
    combo->hidePopup();
}

// Every text of `window` and of its children that are shown.
inline QStringList cut_off_texts(QWidget *window)
{
    QStringList cut;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        if (!widget->isVisible())
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget))
            check_label(label, cut);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            check_button(button, cut);
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            check_combo_box(combo, cut);
        else if (auto *line = qobject_cast<QLineEdit *>(widget); line && line->isReadOnly())
            check_text(line, line->font(), line->text(),
                       line->contentsRect().marginsRemoved(line->textMargins()), Qt::AlignVCenter,
                       cut);
    }
    return cut;
}

} // namespace text_fit
