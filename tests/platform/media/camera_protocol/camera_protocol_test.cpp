// Messages of the camera socket as they are received: whole words, 1 to 16 of
// them; anything else is refused and a descriptor that came with it is closed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "media/camera_protocol.h"

namespace {

TEST(CameraProtocol, ReceivedMessagesAreOneToSixteenWholeWords) {
  struct Case {
    size_t bytes;
    camproto::Received expected;
  };
  const Case cases[] = {
      {4, camproto::Received::message},     {64, camproto::Received::message},
      {68, camproto::Received::malformed},  {72, camproto::Received::malformed},
      {6, camproto::Received::malformed},   {200, camproto::Received::malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<uint8_t> bytes(c.bytes, 0x01);
    ASSERT_EQ(send(pair[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    camproto::Message m;
    EXPECT_EQ(camproto::receive_message(pair[1], m, true), c.expected);
    if (c.expected == camproto::Received::message)
      EXPECT_EQ(m.words.size(), c.bytes / 4);
    else
      EXPECT_TRUE(m.words.empty());
    close(pair[0]);
    close(pair[1]);
  }
}

}  // namespace
