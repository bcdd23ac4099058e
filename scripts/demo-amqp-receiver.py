#!/usr/bin/python3
"""The demo's AMQP receiver: reads the position messages from a broker queue and prints each one as
a JSON line (time received, the same in milliseconds since the epoch, address, body).

    demo-amqp-receiver.py URL ADDRESS     e.g. amqp://127.0.0.1:5672 pubsub.position

With RabbitMQ the receiver attaches to /queue/ADDRESS, which declares the queue that a sender's
bare ADDRESS publishes to.
"""
import json
import sys
import time

from proton.handlers import MessagingHandler
from proton.reactor import Container


class Receiver(MessagingHandler):
    def __init__(self, url, address):
        super().__init__()
        self.url = url
        self.address = address

    def on_start(self, event):
        conn = event.container.connect(self.url, allowed_mechs="ANONYMOUS PLAIN",
                                       allow_insecure_mechs=True)
        event.container.create_receiver(conn, "/queue/" + self.address)

    def on_message(self, event):
        body = event.message.body
        now = time.time()
        line = {"time": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(now)),
                "received_ms": int(now * 1000),
                "address": self.address, "body": body if isinstance(body, str) else repr(body)}
        print(json.dumps(line), flush=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    Container(Receiver(sys.argv[1], sys.argv[2])).run()
