#include "windowlanguage.h"

#include "TavrelQtCompat.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace {
// Compiled from translations/TavrelControl_en.ts at build time: the window's
// own texts, written in Chinese.
const QString kEnglishTranslation = QStringLiteral(":/i18n/TavrelControl_en.qm");
// From translations/TavrelControl_zh.ts: the link library's texts, written in
// English for every client.
const QString kChineseTranslation = QStringLiteral(":/i18n/TavrelControl_zh.qm");

// Qt's own texts are English; Debian's qt_en.qm carries no message.
const QString kQtChineseTranslation = QStringLiteral("qt_zh_CN");

bool installTranslator(QCoreApplication* pApp, const QString& strFile, const QString& strDir)
{
    auto* pTranslator = new QTranslator(pApp);
    if (!pTranslator->load(strFile, strDir) || !QCoreApplication::installTranslator(pTranslator)) {
        delete pTranslator;
        return false;
    }
    return true;
}
}

WindowLanguage::Language WindowLanguage::forUiLanguages(const QStringList& uiLanguages)
{
    for (const QString& strName : uiLanguages) {
        switch (QLocale(strName).language()) {
        case QLocale::Chinese:
        case QLocale::C:
            return Language::Chinese;
        case QLocale::English:
            return Language::English;
        default:
            break;
        }
    }
    return uiLanguages.isEmpty() ? Language::Chinese : Language::English;
}

WindowLanguage::Language WindowLanguage::forSystem()
{
    return forUiLanguages(QLocale::system().uiLanguages());
}

bool WindowLanguage::install(QCoreApplication* pApp, Language language, QString* pError)
{
    QStringList missing;
    if (language == Language::English && !installTranslator(pApp, kEnglishTranslation, QString()))
        missing << QStringLiteral("the window's English translation (%1)").arg(kEnglishTranslation);
    if (language == Language::Chinese && !installTranslator(pApp, kChineseTranslation, QString()))
        missing << QStringLiteral("the link library's Chinese translation (%1)").arg(kChineseTranslation);
    // Qt's translations come with the system (Debian: qttranslations5-l10n
    // or qt6-translations-l10n), for the Qt the program runs on.
    const QString strQtDir = TavrelQt::TranslationsPath();
    if (language == Language::Chinese && !installTranslator(pApp, kQtChineseTranslation, strQtDir))
        missing << QStringLiteral("Qt's translation %1 in %2 (install %3)")
                       .arg(kQtChineseTranslation, strQtDir, QLatin1String(TavrelQt::TranslationsPackage()));
    if (!missing.isEmpty() && pError)
        *pError = QStringLiteral("cannot load ") + missing.join(QStringLiteral(" nor "));
    return missing.isEmpty();
}
