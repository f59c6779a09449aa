#include "app/optionbytes/option_texts.h"

#include "optionbytes/option_bytes.h"

#include <QTranslator>

std::unique_ptr<QTranslator> option_texts_translator(OptionTexts texts)
{
    // The compiled translation lives in the window's library: its resources are registered
    // from here, outside any namespace, as a static library's must be.
    Q_INIT_RESOURCE(translations);
    if (texts != OptionTexts::English)
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/translations/option_texts_en.qm")))
        return nullptr;
    return translator;
}

QString option_item_text(const QTranslator *translator, const QString &item)
{
    if (!translator)
        return item;
    const QString translated = translator->translate(option_items_context, item.toUtf8());
    return translated.isEmpty() ? item : translated;
}
