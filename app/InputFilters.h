#pragma once
#include <QValidator>

// The number edits take digits only, typed or pasted; anything else is refused whole.
class CDigitsValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The name edit takes only printable characters that the bet file's Windows-1252 can hold,
// typed or pasted (the edit's length limit caps the count).
class CNameValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
