/*
 * Each constructor records its caller as the raise address; a derived constructor overwrites the
 * base's record.
 */
#include "Exceptions.h"

namespace klw {

Exception::Exception(const QString& message)
    : std::runtime_error(message.toStdString()), m_raiseAddress(__builtin_return_address(0))
{
}

EAbort::EAbort() : Exception(QString())
{
    // Without this, the address would lie inside EAbort's own constructor.
    m_raiseAddress = __builtin_return_address(0);
}

EInOutError::EInOutError(const QString& message, int errorCode)
    : Exception(message), m_errorCode(errorCode)
{
    m_raiseAddress = __builtin_return_address(0);
}

EOleSysError::EOleSysError(const QString& message, int errorCode)
    : Exception(message), m_errorCode(errorCode)
{
    m_raiseAddress = __builtin_return_address(0);
}

} // namespace klw
