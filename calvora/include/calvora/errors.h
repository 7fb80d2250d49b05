// The error framework of the Calvora stand-in: message identifiers, the
// exception classes that carry them, the message catalog and the way an
// extension module raises an error in the host.
#pragma once

#include "calvora/qz.h"

#include <boost/exception/exception.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <variant>
#include <vector>

namespace resource_core {

// One argument of a message: an integer, a number or a text.
using MsgArg = std::variant<std::int64_t, double, std::string>;

// A message identifier: its text ("component:...:name") and its arguments.
// The identifier classes of every component derive from it.
class CALVORA_API BaseMsgID {
public:
    BaseMsgID(std::string id, std::vector<MsgArg> args);
    BaseMsgID(const BaseMsgID&) = default;
    BaseMsgID& operator=(const BaseMsgID&) = default;
    virtual ~BaseMsgID();

    const std::string& get_message_id() const { return id_; }
    const std::vector<MsgArg>& get_arguments() const { return args_; }

private:
    std::string id_;
    std::vector<MsgArg> args_;
};

} // namespace resource_core

namespace fl { namespace i18n {

class CALVORA_API QoLocale {
public:
    static const QoLocale& global();
};

class CALVORA_API MessageCatalog {
public:
    // The catalog text of the identifier with its arguments filled in.
    // An identifier the catalog does not know yields a text that names it.
    static std::wstring get_message(const resource_core::BaseMsgID& id, const QoLocale& locale);
};

// Text conversion between the host's wide characters and narrow strings.
template <class To, class From> class converter {
public:
    virtual ~converter() = default;
    virtual std::basic_string<To> convert(const std::basic_string<From>& text) const = 0;
};

// Wide host text to a narrow string in `encoding` ("" or "UTF-8": UTF-8).
// With `replaceInvalid` a character that cannot be encoded becomes '?';
// without it, it raises a host error.
class CALVORA_API codecvt_ustring_to_string : public converter<char, wchar_t> {
public:
    codecvt_ustring_to_string(const std::string& encoding, bool replaceInvalid);
    std::string convert(const std::wstring& text) const override;

private:
    std::string encoding_;
    bool replaceInvalid_;
};

CALVORA_API std::string to_utf8(const std::wstring& text);

}} // namespace fl::i18n

namespace fl { namespace except {

class CALVORA_API IException : public virtual boost::exception {
public:
    virtual ~IException();
    virtual IException* clone() const = 0;
    virtual void rethrow() const = 0;
};

class CALVORA_API IUserException : public IException {
public:
    ~IUserException() override;
};

class CALVORA_API IMsgIDException : public IUserException {
public:
    ~IMsgIDException() override;
    // The error-identifier text of an identifier.
    static std::string get_error_id(const resource_core::BaseMsgID& id);
    virtual const resource_core::BaseMsgID& get_msg_id() const = 0;
};

// The exception that carries one identifier class Id.
template <class Id, class Base = std::exception, class Extra = void>
class Exception : public IMsgIDException, public Base {
public:
    explicit Exception(const Id& id) : id_(id), errorId_(IMsgIDException::get_error_id(id)) {}

    const resource_core::BaseMsgID& get_msg_id() const override { return id_; }
    const char* what() const noexcept override { return errorId_.c_str(); }
    IException* clone() const override { return new Exception(*this); }
    void rethrow() const override { throw *this; }

    const Id& id() const { return id_; }
    const std::string& errorId() const { return errorId_; }

private:
    Id id_;
    std::string errorId_;
};

}} // namespace fl::except

namespace calvora {

// An error raised in the host: what a host program catches from a failed call.
// The stand-in raises every error as one of these (or a subclass), from any
// thread; it is copyable so that task schedulers can carry it across threads.
class CALVORA_API HostError : public std::exception {
public:
    HostError(std::string identifier, std::string message, std::vector<resource_core::MsgArg> arguments = {});
    ~HostError() override;

    const std::string& identifier() const { return identifier_; }
    const std::string& message() const { return message_; }
    const std::vector<resource_core::MsgArg>& arguments() const { return arguments_; }
    // "identifier: message"
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string identifier_;
    std::string message_;
    std::vector<resource_core::MsgArg> arguments_;
    std::string what_;
};

// The host's interrupt: raised by utInterruptState::ThrowIfInterruptPending.
class CALVORA_API InterruptError : public HostError {
public:
    InterruptError();
    ~InterruptError() override;
};

} // namespace calvora

namespace matrix { namespace detail {

// Raises `e` as an error of the host: throws calvora::HostError with the
// identifier text, the arguments and the catalog message of e's identifier.
// Safe to call from any thread.
CALVORA_API void do_legacy_qz_error(const fl::except::IUserException& e);

}} // namespace matrix::detail

// Issues a host warning: it is printed ("Warning: <message>\n") and recorded
// for host code (calvora::takeWarnings). Safe to call from any thread.
CALVORA_API void qzWarningMsgId(const resource_core::BaseMsgID& id);
