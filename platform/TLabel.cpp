#include "TLabel.h"

#include <QAccessibleWidget>
#include <QMetaMethod>
#include <QMouseEvent>

namespace {

// Qt's own interface for labels offers no action; a label with a click handler is a link that
// a screen reader can press.
class AccessibleLabel : public QAccessibleWidget
{
public:
    explicit AccessibleLabel(TLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    // Asked each time: the handler may be connected after the interface was made.
    QAccessible::Role role() const override
    {
        return label()->isClickable() ? QAccessible::Link : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return label()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return label()->isClickable() ? QStringList{pressAction()} : QStringList{};
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && label()->isClickable())
            emit label()->clicked();
    }

private:
    TLabel* label() const { return static_cast<TLabel*>(widget()); }
};

QAccessibleInterface* labelFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TLabel") && object && object->isWidgetType())
        return new AccessibleLabel(static_cast<TLabel*>(object));
    return nullptr;
}

} // namespace

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    static const bool installed = (QAccessible::installFactory(labelFactory), true);
    Q_UNUSED(installed);
}

bool TLabel::isClickable() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&TLabel::clicked));
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
