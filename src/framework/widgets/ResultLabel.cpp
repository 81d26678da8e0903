#include "ResultLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class ResultLabelAccessible final : public QAccessibleWidget
{
public:
    explicit ResultLabelAccessible(ResultLabel *label) : QAccessibleWidget(label, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override
    {
        // A label's name is its text, as Qt gives it for any label.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Qt's own factory answers for the QLabel part; this one comes first for the subclass.
QAccessibleInterface *resultLabelFactory(const QString &, QObject *object)
{
    auto *label = qobject_cast<ResultLabel *>(object);
    return label ? new ResultLabelAccessible(label) : nullptr;
}

} // namespace

ResultLabel::ResultLabel(const QString &description, QWidget *parent) : QLabel(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(resultLabelFactory);
        return true;
    }();
    Q_UNUSED(installed)
    // With assistive technology on, Qt may have made a plain label's interface while the QLabel part was
    // built; that one goes, so that the next question gets this label's.
    if (QAccessible::isActive()) {
        QAccessibleInterface *made = QAccessible::queryAccessibleInterface(this);
        if (made && !dynamic_cast<ResultLabelAccessible *>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    setAccessibleDescription(description);
}

void ResultLabel::showResult(const QString &text)
{
    const bool same = this->text() == text;
    setText(text); // raises the name change itself when the text differs
    if (text.isEmpty() || !QAccessible::isActive())
        return;
    if (same) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}
