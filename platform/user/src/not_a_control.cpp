// The mark of a widget that the automation leaves out: a dynamic property.
#include <QObject>
#include <QVariant>

#include "user/automation.h"

namespace user::automation {

namespace {
constexpr char kNotAControl[] = "terminal_not_a_control";
}

void mark_not_a_control(QObject* widget) { widget->setProperty(kNotAControl, true); }

bool is_marked_not_a_control(const QObject* object) { return object && object->property(kNotAControl).toBool(); }

}  // namespace user::automation
