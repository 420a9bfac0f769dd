// The framed requests the server sends to a communicator and the framed responses it gets back:
// encoding, decoding (also runs of frames that form one chained response) and the 7-bit body form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

class TPacketString {
  public:
    static constexpr uint16_t kDefaultRout = 0xAAAA;
    static constexpr uint8_t kDefaultModelIndex = 0x86;
    static constexpr uint8_t kDefaultPacketIndex = 0x81;
    static constexpr uint8_t kDefaultControllerIndex = 0xFF;
    static constexpr size_t kControllerPrefixSize = 11;
    static constexpr size_t kPasswordSize = 6;
    // An item carries at most this many bytes (its length byte holds length + 1), and a request
    // at most 256 items (the index byte counts from 0).
    static constexpr size_t kMaxItemSize = 254;
    // A response element's length byte holds its data length + 2.
    static constexpr size_t kMaxElementSize = 253;

    // An empty master packet with the default header.
    TPacketString();
    static std::unique_ptr<TPacketString> CreateRequest(std::string_view s);
    static std::unique_ptr<TPacketString> CreateResponse(std::string_view s, bool bOverhead);
    ~TPacketString();
    TPacketString(const TPacketString&) = delete;
    TPacketString& operator=(const TPacketString&) = delete;

    void SetDefaults();
    // The 7-bit form: bit 7 set in every byte, one high-bit byte after each group of seven.
    static std::string EncodeHighBits(std::string_view bytes);
    // The inverse of the 7-bit form.
    static std::string DecodeHighBits(std::string_view body);

    // Decode a text into items and header fields; a run of frames becomes a chain of packets that
    // fill this packet's item list. Bad input sets ErrorFrame and adds nothing.
    void DecodeRequest(std::string_view value);
    void DecodeResponse(std::string_view value, bool bOverhead);
    // The request frame of the items; the last decoded text when there are no items.
    std::string EncodeRequest() const;
    // The response frame a communicator sends back: one element per item (length byte, the
    // item's index and a zero byte, the item's data), with this packet's routing word, model and
    // packet index. Each item carries at most kMaxElementSize bytes, and the last one at least
    // two, or a decoder does not read it. No items: an empty text.
    std::string EncodeResponse() const;

    // The chain that starts here ends with an accepted frame marked as the last packet.
    bool FullPacket() const;
    bool LastPacket() const { return (FPacketIndex & 0x80) != 0; }

    const TPacketString* NextPacket() const { return FNextPacket.get(); }
    // The text this packet decoded, whole (with what follows its first frame).
    std::string_view Source() const { return FSourceView; }
    bool ErrorFrame() const { return FErrorFrame; }
    std::vector<std::string>& Items() { return *FItems; }
    const std::vector<std::string>& Items() const { return *FItems; }

    uint16_t Rout() const { return FRout; }
    void SetRout(uint16_t value) { FRout = value; }
    uint8_t ModelIndex() const { return FModelIndex; }
    void SetModelIndex(uint8_t value);
    uint8_t PacketIndex() const { return FPacketIndex; }
    void SetPacketIndex(uint8_t value) { FPacketIndex = value; }
    uint8_t ControllerIndex() const { return FControllerIndex; }
    void SetControllerIndex(uint8_t value);
    const std::string& ControllerPrefix() const { return FControllerPrefix; }
    void SetControllerPrefix(std::string_view value);
    const std::string& Password() const { return FPassword; }
    void SetPassword(std::string_view value);

  private:
    enum class TFrameKind { Request, Response };

    // A packet of a decoded chain: it fills the item list of the packet before it.
    explicit TPacketString(std::vector<std::string>* sharedItems);

    void Decode(std::string_view value, TFrameKind kind, bool bOverhead);
    // Decodes the first frame of value into this packet; returns the length of that frame when
    // it added items, 0 when it was rejected.
    size_t DecodeFrame(std::string_view value, TFrameKind kind, bool bOverhead);
    void DecodeRequestItems(std::string_view body);
    void DecodeResponseItems(std::string_view body, bool bOverhead);

    std::unique_ptr<TPacketString> FNextPacket;
    std::string FSource;  // held by the master; the packets of its chain view parts of it
    std::string_view FSourceView;
    bool FErrorFrame = false;
    std::vector<std::string> FOwnItems;
    std::vector<std::string>* FItems;
    uint16_t FRout = kDefaultRout;
    uint8_t FModelIndex = kDefaultModelIndex;
    uint8_t FPacketIndex = kDefaultPacketIndex;
    uint8_t FControllerIndex = kDefaultControllerIndex;
    std::string FControllerPrefix;
    std::string FPassword;
};

}  // namespace identsrv
