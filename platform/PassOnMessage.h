#pragma once
// Hands a toolkit message on to the handler installed before ours, or prints it as Qt would.
#include <QString>
#include <QtGlobal>
#include <cstdio>

inline void PassOnMessage(QtMessageHandler previous, QtMsgType type,
                          const QMessageLogContext& context, const QString& message) {
    if (previous) {
        previous(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    }
}
