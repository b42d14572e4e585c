// Fuzzes the awareness updates of the note socket: decoding, the presence
// state as the service rewrites it for its sender, and what it re-encodes.
// Invariants: what it encodes decodes to the same entries; a rewritten state
// is JSON naming the sender.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/note_protocol.h"
#include "service/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string update(reinterpret_cast<const char*>(data), size);
  auto entries = scribbix::service::decode_awareness_update(update);
  if (!entries) return 0;
  std::string again = scribbix::service::encode_awareness_update(*entries);
  auto back = scribbix::service::decode_awareness_update(again);
  if (!back || back->size() != entries->size()) std::abort();
  const std::string me = R"({"clientId":7,"uid":"u","name":"Ada","color":"#009664","photoURL":null,"email":"a@b.c"})";
  for (auto& e : *entries) {
    auto state = scribbix::service::presence_as(e.state, me);
    if (!state || *state == "null") continue;
    auto parsed = scribbix::service::Json::parse(*state, nullptr, false);
    if (!parsed.is_object()) std::abort();
    if (parsed.contains("data") && parsed["data"]["name"] != "Ada") std::abort();
  }
  for (size_t i = 0; i < back->size(); ++i)
    if ((*back)[i].client_id != (*entries)[i].client_id || (*back)[i].clock != (*entries)[i].clock ||
        (*back)[i].state != (*entries)[i].state)
      std::abort();
  return 0;
}
