#include "AnswerNextQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

void AnswerNextQuestion(QMessageBox::StandardButton answer, QString* pQuestion)
{
    // Runs once the box's own event loop is going.
    QTimer::singleShot(0, [answer, pQuestion]() {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!pBox)
            return;
        *pQuestion = pBox->text();
        pBox->button(answer)->click();
    });
}
