// A peer: the device on the far side of a simulated serial port. Peers react to the
// bytes a program writes and to what the system control driver does, and answer
// through their link. The port calls a peer from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

enum class Direction { to_peer, to_program };

// Things of the terminal that a peer may care about.
enum class DriverSignal { bt_power_on, bt_reset, bp_on, bp_off, gm_pressed, gm_released };

class PeerLink {
 public:
  virtual ~PeerLink() = default;
  // Queue bytes for the program: one write on the line, `after` the end of the
  // write queued before it (or from now when none is), paced at the port's speed.
  virtual void send(std::span<const uint8_t> bytes,
                    std::chrono::milliseconds after = std::chrono::milliseconds(0)) = 0;
  // Drop every write queued and not yet on the line (a meter breaking off).
  virtual void discard_pending() {}
  // The speed the program set on the port (baud), 0 when unknown.
  virtual unsigned speed() const = 0;
  virtual const std::string& port_name() const = 0;
};

class Peer {
 public:
  virtual ~Peer() = default;
  virtual void attached(PeerLink&) {}
  virtual void received(PeerLink& link, std::span<const uint8_t> bytes) = 0;
  virtual void signalled(PeerLink&, DriverSignal) {}
  // Marks the bytes that the traffic view must not show (a PIN); called once for
  // every passage, in order, before received().
  virtual void hide_secrets(Direction, std::span<const uint8_t>, std::vector<bool>&) {}
};

// The options a peer was given after its name ("--after 3 --split"). A factory
// takes what it knows; whatever is left over is refused.
class PeerOptions {
 public:
  explicit PeerOptions(std::vector<std::string> words) : words_(std::move(words)) {}

  bool flag(const std::string& name);
  // --name N: true with value, false when absent; sets error on a bad value.
  bool number(const std::string& name, long& value, long min, long max);
  // --name VALUE: true with value, false when absent; sets error when VALUE is missing.
  bool text(const std::string& name, std::string& value);
  // A peer's own judgement of an option's value.
  void fail(std::string error) { if (error_.empty()) error_ = std::move(error); }
  // Error text, empty when every option was understood.
  std::string finish() const;

 private:
  std::vector<std::string> words_;
  std::string error_;
};

using PeerFactory = std::unique_ptr<Peer> (*)(PeerOptions& options);

}  // namespace sim
