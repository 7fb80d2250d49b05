// Message identifiers, the exception classes and raising errors in the host.
#include "ArrayRegistry.h"
#include "Catalog.h"
#include "OutputSink.h"
#include "TextCodec.h"

#include "calvora/errors.h"
#include "calvora/host_api.h"

#include <mutex>
#include <utility>

namespace resource_core {

BaseMsgID::BaseMsgID(std::string id, std::vector<MsgArg> args) : id_(std::move(id)), args_(std::move(args)) {}
BaseMsgID::~BaseMsgID() = default;

} // namespace resource_core

namespace fl { namespace i18n {

const QoLocale& QoLocale::global()
{
    static const QoLocale locale;
    return locale;
}

std::wstring MessageCatalog::get_message(const resource_core::BaseMsgID& id, const QoLocale&)
{
    return calvora::detail::utf8ToWide(calvora::detail::catalogText(id));
}

codecvt_ustring_to_string::codecvt_ustring_to_string(const std::string& encoding, bool replaceInvalid)
    : encoding_(encoding), replaceInvalid_(replaceInvalid)
{
    if (!encoding_.empty() && encoding_ != "UTF-8" && encoding_ != "utf-8" && encoding_ != "US-ASCII" &&
        encoding_ != "ASCII")
        calvora::detail::raise("calvora:i18n:UnknownEncoding", {encoding_});
}

std::string codecvt_ustring_to_string::convert(const std::wstring& text) const
{
    const bool ascii = encoding_ == "US-ASCII" || encoding_ == "ASCII";
    return calvora::detail::wideToUtf8(text, replaceInvalid_, ascii);
}

std::string to_utf8(const std::wstring& text) { return calvora::detail::wideToUtf8(text, true); }

}} // namespace fl::i18n

namespace fl { namespace except {

IException::~IException() = default;
IUserException::~IUserException() = default;
IMsgIDException::~IMsgIDException() = default;

std::string IMsgIDException::get_error_id(const resource_core::BaseMsgID& id) { return id.get_message_id(); }

}} // namespace fl::except

namespace calvora {

namespace {

std::string joined(const std::string& identifier, const std::string& message)
{
    return message.empty() ? identifier : identifier + ": " + message;
}

} // namespace

HostError::HostError(std::string identifier, std::string message, std::vector<resource_core::MsgArg> arguments)
    : identifier_(std::move(identifier)), message_(std::move(message)), arguments_(std::move(arguments)),
      what_(joined(identifier_, message_))
{
}

HostError::~HostError() = default;

InterruptError::InterruptError()
    : HostError("calvora:interrupt", detail::catalogText(resource_core::BaseMsgID("calvora:interrupt", {})))
{
}

InterruptError::~InterruptError() = default;

namespace detail {

void raise(const std::string& identifier, std::vector<resource_core::MsgArg> arguments)
{
    const resource_core::BaseMsgID id(identifier, std::move(arguments));
    throw HostError(identifier, catalogText(id), id.get_arguments());
}

namespace {

struct WarningLog {
    std::mutex mutex;
    std::vector<HostError> warnings;
};

WarningLog& warningLog()
{
    static WarningLog* log = new WarningLog;
    return *log;
}

} // namespace

} // namespace detail

std::vector<HostError> takeWarnings()
{
    detail::WarningLog& log = detail::warningLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<HostError> taken;
    taken.swap(log.warnings);
    return taken;
}

} // namespace calvora

namespace matrix { namespace detail {

void do_legacy_qz_error(const fl::except::IUserException& e)
{
    const auto* withId = dynamic_cast<const fl::except::IMsgIDException*>(&e);
    if (withId == nullptr) calvora::detail::raise("calvora:UnknownError");
    const resource_core::BaseMsgID& id = withId->get_msg_id();
    throw calvora::HostError(fl::except::IMsgIDException::get_error_id(id), calvora::detail::catalogText(id),
                             id.get_arguments());
}

}} // namespace matrix::detail

void qzWarningMsgId(const resource_core::BaseMsgID& id)
{
    const std::string message = calvora::detail::catalogText(id);
    {
        calvora::detail::WarningLog& log = calvora::detail::warningLog();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.warnings.emplace_back(id.get_message_id(), message, id.get_arguments());
    }
    calvora::detail::OutputSink::write("Warning: " + message + "\n");
}
