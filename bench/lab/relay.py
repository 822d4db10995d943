"""A UDP relay on the loopback that delays, jitters, drops and stalls, and
keeps a log of what it did: the truth of a live chain's delivery."""
import heapq
import random
import socket
import threading
import time


class Relay:
    def __init__(self, in_port, out_port, config, seed=0):
        self.config = config
        self.out = ("127.0.0.1", out_port)
        self.rnd = random.Random(seed)
        self.rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rx.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        self.rx.bind(("127.0.0.1", in_port))
        self.rx.settimeout(0.05)
        self.tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.queue, self.lock = [], threading.Condition()
        self.running = True
        self.received = self.sent = self.dropped = 0
        self.stalled_s = 0.0
        self.first = None
        self.serial = 0
        self.last_due = 0.0
        self.threads = [threading.Thread(target=self._receive, daemon=True),
                        threading.Thread(target=self._send, daemon=True)]

    def start(self):
        for t in self.threads:
            t.start()

    def stop(self):
        self.running = False
        with self.lock:
            self.lock.notify_all()
        for t in self.threads:
            t.join(2)
        self.rx.close()
        self.tx.close()

    def _receive(self):
        c = self.config
        while self.running:
            try:
                data = self.rx.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            now = time.monotonic()
            if self.first is None:
                self.first = now
            self.received += 1
            if c.get("drop") and self.rnd.random() < c["drop"]:
                self.dropped += 1
                continue
            due = now + c.get("delay_ms", 0) / 1000 + self.rnd.uniform(0, c.get("jitter_ms", 0)) / 1000
            stall = c.get("stall")
            if stall:
                start, length = self.first + stall[0], self.first + stall[0] + stall[1]
                if start <= now < length:
                    due = max(due, length)
                    self.stalled_s = stall[1]
            with self.lock:
                # Jitter may reorder nothing: a packet leaves after the one before.
                due = max(due, self.last_due)
                self.last_due = due
                self.serial += 1
                heapq.heappush(self.queue, (due, self.serial, data))
                self.lock.notify()

    def _send(self):
        while self.running:
            with self.lock:
                while self.running and not self.queue:
                    self.lock.wait(0.05)
                if not self.queue:
                    continue
                due = self.queue[0][0]
                wait = due - time.monotonic()
                if wait > 0:
                    self.lock.wait(min(wait, 0.05))
                    continue
                _, _, data = heapq.heappop(self.queue)
            try:
                self.tx.sendto(data, self.out)
                self.sent += 1
            except OSError:
                return
