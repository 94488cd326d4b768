"""A loopback SMTP server for the mail tests.

Listens on 127.0.0.1 at a free port, writes that port to --port-file once it
accepts connections, and records every accepted message in --out: N.eml holds
the DATA bytes as received, N.env the envelope, the authenticated user and
whether TLS was on, one "key=value" line each (one "rcpt=" line a recipient).
Options choose STARTTLS (offered, or required), implicit TLS, and whether
AUTH is offered and which credentials pass.
"""

import argparse
import asyncio
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult


class Recorder:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.out, str(self.count))
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        lines = ["mail_from=" + envelope.mail_from]
        lines += ["rcpt=" + r for r in envelope.rcpt_tos]
        if session.auth_data:
            lines.append("auth_user=" + session.auth_data.login.decode())
        tls = (session.ssl is not None or
               server.transport.get_extra_info("ssl_object") is not None)
        lines.append("tls=" + ("1" if tls else "0"))
        with open(base + ".env.tmp", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".eml.tmp", base + ".eml")
        os.rename(base + ".env.tmp", base + ".env")
        return "250 OK"


class NoAuthRecorder(Recorder):
    """A server that offers no authentication: its EHLO reply has no AUTH."""

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return [r for r in responses if not r.startswith("250-AUTH")]


class Login:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login == self.user and
              auth_data.password == self.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)


async def main(args):
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    recorder = NoAuthRecorder(args.out) if args.no_auth else Recorder(args.out)
    kwargs = dict(data_size_limit=None, decode_data=False,
                  auth_require_tls=False, hostname="test.invalid")
    if args.no_auth:
        kwargs["auth_exclude_mechanism"] = ["LOGIN", "PLAIN"]
    elif args.user is not None:
        kwargs["authenticator"] = Login(args.user, args.password)
        kwargs["auth_required"] = True
    if context and not args.implicit_tls:
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = args.require_starttls

    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(recorder, **kwargs), "127.0.0.1", args.port,
        ssl=context if args.implicit_tls else None)
    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(args.port_file + ".tmp", args.port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--require-starttls", action="store_true")
    parser.add_argument("--no-auth", action="store_true")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    asyncio.run(main(parser.parse_args()))
