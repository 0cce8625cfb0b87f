// zorvsession's messages: posted to a window (pushed to its process), broadcast, and the
// registered names.
#include "server.h"

namespace zserver {

uint32_t Server::Deliver(Window& window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (!window.owner || window.owner->closing) return 1400; // ERROR_INVALID_WINDOW_HANDLE
    PostedEvent event;
    event.window = window.info.id;
    event.message = message;
    event.wParam = wParam;
    event.lParam = static_cast<uint64_t>(lParam);
    Push(*window.owner, Encode(event).Frame(PostedEvent::kType, 0));
    return 0;
}

void Server::Post(Call& call, const PostRequest& post)
{
    auto lParam = static_cast<int64_t>(post.lParam);
    uint32_t error = 0;
    if (post.window == kBroadcast) {
        for (Window* window : TopLevelOrdered())
            Deliver(*window, post.message, post.wParam, lParam);
    } else if (Window* window = FindWindowById(post.window)) {
        error = Deliver(*window, post.message, post.wParam, lParam);
    } else {
        error = 1400; // ERROR_INVALID_WINDOW_HANDLE
    }
    Answer<PostRequest>(call, {error});
}

void Server::RegisterMessage(Call& call, const RegisterMessageRequest& request)
{
    const std::string& name = request.name;
    uint32_t id = 0;
    if (!name.empty() && name.size() <= 255) {
        std::string key = FoldName(name);
        auto it = messageIds_.find(key);
        if (it != messageIds_.end()) {
            id = it->second;
        } else if (kFirstRegisteredMessage + messageNames_.size() <= kLastRegisteredMessage) {
            id = kFirstRegisteredMessage + static_cast<uint32_t>(messageNames_.size());
            messageNames_.push_back(name);
            messageIds_[key] = id;
        }
    }
    if (id != 0 && call.client.role == Role::Process) processMessages_.insert(id);
    Answer<RegisterMessageRequest>(call, {id});
}

void Server::FindMessage(Call& call, const FindMessageRequest& request)
{
    auto it = messageIds_.find(FoldName(request.name));
    uint32_t id = it != messageIds_.end() && processMessages_.count(it->second) ? it->second : 0;
    Answer<FindMessageRequest>(call, {id});
}

void Server::MessageName(Call& call, const MessageNameRequest& request)
{
    uint32_t id = request.message;
    MessageNameRequest::Reply reply;
    if (id >= kFirstRegisteredMessage && id - kFirstRegisteredMessage < messageNames_.size())
        reply.name = messageNames_[id - kFirstRegisteredMessage];
    Answer<MessageNameRequest>(call, reply);
}

} // namespace zserver
