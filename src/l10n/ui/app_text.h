#pragma once

#include <QLabel>

// A label that holds an English text and shows its translation, again
// after every language change.
class AppText : public QLabel
{
    Q_OBJECT
public:
    explicit AppText(const QString &english = QString(), QWidget *parent = nullptr);

    void setEnglish(const QString &english);
    QString english() const { return _english; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QString _english;
};
