#include "app/InputFilters.h"

#include "game/Cp1252.h"

QValidator::State CDigitsValidator::validate(QString& input, int&) const {
    for (const QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    }
    return Acceptable;
}

QValidator::State CNameValidator::validate(QString& input, int&) const {
    return IsWritableName(input.toStdString()) ? Acceptable : Invalid;
}
