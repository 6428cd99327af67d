// Receive assembly of both families, byte by byte: where each reply completes,
// what it shows, what it sends, and the receive buffer's bounds. Every script
// first lets the probe cycle run out, so that the family stays as set.
#include <string>

#include "support/presmor_fixture.h"
#include "support/presmor_texts.h"

namespace {

using namespace presmor_testing;

const std::wstring kMark = L"-";  // the text before each reply

struct Reply {
  const char* what;
  Bytes bytes;
  size_t shown_at;  // index of the byte that completes it; SIZE_MAX: nothing shown
  std::wstring text;
};

constexpr size_t kNever = static_cast<size_t>(-1);

class Receive : public PresmorTest {
 protected:
  // Runs the replies in one dialog, in the given family.
  void run_replies(int family, const std::vector<Reply>& replies) {
    run([&] {
      ASSERT_TRUE(wait_status(kNotFound));
      in_ui([&] { dlg().m_nProtocol = family; });
      for (const Reply& r : replies) {
        SCOPED_TRACE(r.what);
        in_ui([&] { dlg().SetStatus(kMark.c_str()); });
        size_t out_before = out().size();
        feed(r.bytes, [&](size_t i) {
          std::wstring now = status();
          if (i < r.shown_at || r.shown_at == kNever)
            EXPECT_EQ(now, kMark) << "byte " << i;
          else
            EXPECT_EQ(now, r.text) << "byte " << i;
        });
        bool idle = false;
        in_ui([&] { idle = !dlg().m_bInFrame && dlg().m_nRxPos == 0; });
        EXPECT_TRUE(idle) << "the receiver starts afresh";
        // Every byte is traced, whether it belongs to a frame or not.
        EXPECT_NE(out().find(hex(r.bytes, ", "), out_before), std::string::npos);
      }
    });
  }
};

TEST_F(Receive, JenexRepliesCompleteExactlyAtTheirLength) {
  run_replies(PROTOCOL_JENEX, {
      {"connection", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00}, 10,
       L"제넥셀 혈압계와 연결되었습니다."},
      {"a stray byte first", {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00}, 11,
       L"측정중 입니다.."},
      {"a fifth 0xFF is byte 4", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}, 10,
       L"측정을 중지합니다."},
      {"pressure at the thirteenth byte",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x27, 0x00, 0x02, 0x00, 0x96, 0x00}, 12, L"현재 압력 : 150"},
      {"four 0xFF inside a frame are data",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x27, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 14,
       L"현재 압력 : 65535"},
      {"result, three pieces joined",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x23, 0x00, 0x06, 0x00, 0x50, 0x00, 0x78, 0x00, 0x46, 0x00}, 16,
       L"이완기 : 80수축기 : 120맥박 : 70 \n측정완료"},
  });
}

TEST_F(Receive, JenexErrorCompletesAtTheTwelfthByteAndStopsFirst) {
  const Bytes error{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x24, 0x00, 0x05, 0x01, 0x00};
  const std::wstring text = L"측정중 오류가 발생했습니다. 다시 측정바랍니다.";
  run([&] {
    ASSERT_TRUE(wait_status(kNotFound));
    line_.read_pending();
    feed(Bytes(error.begin(), error.end() - 1));
    EXPECT_EQ(status(), kNotFound);
    feed({error.back()});
    EXPECT_EQ(status(), text);
    expect_frame(kJenexStop, "stop frame");
  });
  auto changes = this->changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().text, text);
  // By the time the text was set, the stop's name had been printed.
  std::string before_text = out().substr(0, changes.back().mark);
  const std::string tail = "00, Send Jenex Stop Command ";
  ASSERT_GE(before_text.size(), tail.size());
  EXPECT_EQ(before_text.substr(before_text.size() - tail.size()), tail);
}

TEST_F(Receive, AndReplies) {
  auto frame = [](std::string body, uint8_t check = 0x00) {
    Bytes f{0x1B, static_cast<uint8_t>(body.size() + 4)};
    for (char c : body) f.push_back(static_cast<uint8_t>(c));  // (insert trips a false array-bounds warning at -O2)
    f.push_back(0x04);
    f.push_back(check);
    return f;
  };
  auto with = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::wstring kComm = L"혈압계와 통신이 원할치 못합니다. 다시 측정바랍니다.";
  run_replies(PROTOCOL_AND, {
      {"bytes before 0x1B dropped", with({0x30, 0x31, 0x04, 0xFF}, frame("Z0")), 9, L"가압중 입니다."},
      {"Z whatever its check byte", frame("Z0", 0xFF), 5, L"가압중 입니다."},
      {"0x1B inside a frame is content", frame("Z\x1B"), 5, L"가압중 입니다."},
      {"pressure", frame("b150"), 7, L"현재 압력 : 150"},
      {"measuring", frame("v"), 4, L"측정 중.."},
      {"pulse detection", frame("s"), 4, L"맥박 감지 중.."},
      {"result", frame("g120080095072"), 16, L"측정완료\n(수축기 : 120, 이완기 : 80, 맥박 : 72)"},
      {"error W", frame("W"), 4, L"측정 중 오류가 발생하였습니다. 다시 측정바랍니다."},
      {"error h", frame("h"), 4, L"측정중 오류가 발생했습니다. 다시 측정바랍니다."},
      {"link fault o", frame("o"), 4, kComm},
      {"patient acknowledgement a", frame("aA"), kNever, L""},
      {"c", frame("c"), kNever, L""},
      {"n", frame("n"), kNever, L""},
      {"Q", frame("Q"), kNever, L""},
      {"a letter not in the table", frame("x12"), kNever, L""},
      // A length byte of 0 or 1 cannot be met: the frame is dropped there and
      // the next 0x1B opens a frame of its own.
      {"length 0 then a frame", with({0x1B, 0x00, 0x5A}, frame("Z0")), 8, L"가압중 입니다."},
      {"length 1 then a frame", with({0x1B, 0x01}, frame("v")), 6, L"측정 중.."},
  });
}

TEST_F(Receive, AndLinkFaultSwitchesTheConnectorOffAndOn) {
  run([&] {
    ASSERT_TRUE(wait_status(kNotFound));
    in_ui([&] { dlg().m_nProtocol = PROTOCOL_AND; });
    size_t from = journal().size();
    feed({0x1B, 0x05, 'm', 0x04, 0x00});
    EXPECT_EQ(status(), L"혈압계와 통신이 원할치 못합니다. 다시 측정바랍니다.");
    std::vector<std::string> scm;
    auto all = journal();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].rfind("scm ", 0) == 0) scm.push_back(all[i]);
    EXPECT_EQ(scm, (std::vector<std::string>{"scm 5002", "scm 5001"}));
  });
}

// A frame longer than the buffer wraps to its beginning and never touches the
// buffer's last byte.
TEST_F(Receive, LongFramesNeverWritePastIndex254) {
  struct Case {
    const char* what;
    int family;
    Bytes opening;
  };
  const Case cases[] = {
      {"Jenex, unknown code", PROTOCOL_JENEX, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x55, 0x00, 0x00, 0x00}},
      {"Jenex, data longer than the buffer", PROTOCOL_JENEX,
       {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x27, 0x00, 0xFA, 0x00}},
      {"A&D, length 255", PROTOCOL_AND, {0x1B, 0xFF, 0x62}},
  };
  run([&] {
    ASSERT_TRUE(wait_status(kNotFound));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      in_ui([&] { dlg().m_nProtocol = c.family; });
      feed(c.opening);
      in_ui([&] { dlg().m_rxFrame[255] = 0xA5; });
      feed(Bytes(400, 0x33));
      BYTE last = 0;
      int pos = -1;
      bool open = false;
      in_ui([&] {
        last = dlg().m_rxFrame[255];
        pos = dlg().m_nRxPos;
        open = (dlg().m_bInFrame != 0);
      });
      EXPECT_EQ(last, 0xA5);
      EXPECT_TRUE(open) << "the frame is still being collected";
      EXPECT_GE(pos, 1);
      EXPECT_LE(pos, 255);
      // A proper frame that lines up afterwards is not the point here; start
      // the next case from an idle receiver.
      in_ui([&] { dlg().reset_and_receiver(); });
    }
  });
}

}  // namespace
