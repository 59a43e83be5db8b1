// SPDX-License-Identifier: MIT
#pragma once
// The two transports that need nothing of the Driver: a TCP port on 127.0.0.1 and a
// pseudo-terminal. Simulator runs either in a thread of its own for tests.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "sim/connections.h"
#include "sim/transport.h"

namespace tx::sim {

class TcpServer {
  public:
    TcpServer() = default;
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one.
    bool listen(uint16_t port, std::string& error);
    uint16_t port() const { return port_; }

    // One connection at a time, as a device's own network interface does, until stopped.
    void run(Device& device, const ServeOptions& options, const StopSignal& stop);
    // The same with a fresh endpoint for every connection.
    void run(const EndpointFactory& make, const ServeOptions& options, const StopSignal& stop);

    const ConnectionLog& connections() const { return connections_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
    ConnectionLog connections_;
};

class PtyPort {
  public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    bool open(std::string& error);
    // The terminal the PC opens (TAVRINEX_COMn can name it).
    const std::string& path() const { return path_; }

    void run(Device& device, const ServeOptions& options, const StopSignal& stop);
    // The same with a fresh endpoint whenever the line is dropped.
    void run(Device& device, const EndpointFactory& make, const ServeOptions& options,
             const StopSignal& stop);

  private:
    int master_ = -1;
    int slave_ = -1;  // held open so the terminal outlives the PC's closing it
    std::string path_;
};

// A device served in a background thread; stopping (or destroying) it ends the thread. The
// device must outlive it.
class Simulator {
  public:
    static std::unique_ptr<Simulator> start_tcp(Device& device, uint16_t port,
                                                const ServeOptions& options, std::string& error);
    static std::unique_ptr<Simulator> start_tcp(EndpointFactory make, uint16_t port,
                                                const ServeOptions& options, std::string& error);
    static std::unique_ptr<Simulator> start_pty(Device& device, const ServeOptions& options,
                                                std::string& error);
    ~Simulator();

    // Ends the thread and closes the port or the terminal.
    void stop();
    uint16_t port() const { return tcp_ ? tcp_->port() : 0; }
    // The TCP port's connections; null for a terminal or once stopped.
    const ConnectionLog* connections() const { return tcp_ ? &tcp_->connections() : nullptr; }
    std::string pty_path() const { return pty_ ? pty_->path() : std::string(); }

  private:
    Simulator() = default;

    StopSignal stop_;
    std::unique_ptr<TcpServer> tcp_;
    std::unique_ptr<PtyPort> pty_;
    std::thread thread_;
};

}  // namespace tx::sim
