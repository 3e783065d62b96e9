#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// The language the window speaks. Its texts are written in Chinese; an
// English translation is embedded in the program. Qt's own texts (file
// dialogs, message box buttons, system error messages) follow the same
// language through Qt's translations installed on the system.
class WindowLanguage
{
public:
    enum class Language { Chinese, English };

    // The first of the user's languages (most wanted first, as
    // QLocale::uiLanguages() lists them) that the window can speak: Chinese
    // for Chinese and for the C/POSIX locale, English for English; a list of
    // other languages only gets English, the one a user of another language
    // is likelier to read.
    static Language forUiLanguages(const QStringList& uiLanguages);
    // The same for the system's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    static Language forSystem();

    // Installs the translators for the language into the application (they
    // are its children). Returns false with the reason when one of them
    // cannot be loaded; the window then shows what could be loaded.
    static bool install(QCoreApplication* pApp, Language language, QString* pError);
};
