#pragma once

#include <QMessageBox>
#include <QString>

// Answers the next modal question box with the given button, as a user
// would, and keeps its text in *pQuestion.
void AnswerNextQuestion(QMessageBox::StandardButton answer, QString* pQuestion);
