#pragma once

#include <QString>

#include <stdexcept>

namespace klw {

// The errors the program reports to the user. Each remembers where it was raised, for the
// last-chance box, and has the class name that box shows.
class Exception : public std::runtime_error
{
public:
    [[gnu::noinline]] explicit Exception(const QString& message);

    QString message() const { return QString::fromUtf8(what()); }
    virtual const char* className() const { return "Exception"; }
    // Return address inside the function that constructed the error.
    const void* raiseAddress() const { return m_raiseAddress; }

protected:
    const void* m_raiseAddress;
};

// Ends a handler quietly: the standard error box swallows it.
class EAbort : public Exception
{
public:
    [[gnu::noinline]] EAbort();
    const char* className() const override { return "EAbort"; }
};

// A failed file or folder operation; the message is the German text for the system's error.
class EInOutError : public Exception
{
public:
    [[gnu::noinline]] EInOutError(const QString& message, int errorCode);
    const char* className() const override { return "EInOutError"; }
    int errorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

// The media player stand-in failed in itself (it cannot start, a library cannot be initialised).
class EOleSysError : public Exception
{
public:
    [[gnu::noinline]] EOleSysError(const QString& message, int errorCode);
    const char* className() const override { return "EOleSysError"; }
    int errorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

} // namespace klw
