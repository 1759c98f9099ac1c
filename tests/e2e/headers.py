"""Header lookup over the (name, value) pairs a request arrived with, in order."""


def find_header(headers, name, default=None):
    """The first value whose name matches, letter case aside."""
    wanted = name.lower()
    for k, v in headers:
        if k.lower() == wanted:
            return v
    return default
