#!/usr/bin/env python3
"""Writes the stock movements of the demo and the devices the demo's NSYS service knows.

Rewrites only `database.zntools.stock` and the top-level `nsys` member of demo/data.json; the
rest of the file is kept as it is. Deterministic: the same run gives the same file.

    python3 scripts/make_stock_demo.py            # from the repository's root

The history runs over three months (4 December 2023 to 1 March 2024), six persons moving devices
in and out of stock ("tom" and "Tom" are two persons). Almost every device that went in came out
again; what is left unmatched gives each person a different count on "Équilibres manquants":
tom 7, Tom 4, sarah 4, karim 2, julie 1, lea 0. Besides: two "TEST" movements and one typed "in",
serial numbers, five deleted movements (one marked with the text "TRUE"), deleted devices inside
movements, and one movement whose date cannot be read. Every IMEI passes the check digit and
the NSYS service knows every code of the history.

The codes to scan on "Opérations IN/OUT" are printed at the end (the README lists them).
"""
import datetime as dt
import json
import pathlib
import random

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "demo" / "data.json"

rng = random.Random(20240301)

PERSONS = ["tom", "Tom", "sarah", "karim", "julie", "lea"]
IN_TASKS = ["Réception colis DHL", "Retour réparation", "Reprise point de vente", "Contrôle NSYS"]
OUT_TASKS = ["Envoi reconditionneur", "Vente grossiste", "Envoi réparation écran", "Retour client"]

# Made-up type allocation codes (the first eight digits of an IMEI) per model.
MODELS = [
    ("35332811", "Apple", "iPhone 12"),
    ("35391711", "Apple", "iPhone 13"),
    ("35667712", "Apple", "iPhone 11"),
    ("35485610", "Apple", "iPhone SE (2020)"),
    ("35209811", "Samsung", "Galaxy S21"),
    ("35434612", "Samsung", "Galaxy A52"),
    ("35169310", "Samsung", "Galaxy S20 FE"),
    ("86753104", "Xiaomi", "Redmi Note 10"),
    ("86140905", "Google", "Pixel 6"),
    ("35802810", "OnePlus", "Nord 2"),
]
SERIAL_MODELS = [("Apple", "iPad (9e génération)"), ("Apple", "iPad Air (4e génération)")]
COLOURS = ["Noir", "Blanc", "Bleu", "Rouge", "Vert", "Graphite"]
STORAGE = ["64 GB", "128 GB", "256 GB"]

nsys_devices = {}
used_codes = set()


def luhn_digit(body):
    total = 0
    for i, ch in enumerate(reversed(body)):
        d = int(ch)
        if i % 2 == 0:
            d *= 2
            if d > 9:
                d -= 9
        total += d
    return str((10 - total % 10) % 10)


def know(code, brand, model, by_imei):
    facts = {"Manufacturer": brand, "Model": model}
    facts["Imei" if by_imei else "SerialNumber"] = code
    facts["Colour"] = rng.choice(COLOURS)
    facts["Storage"] = rng.choice(STORAGE)
    facts["BlacklistStatus"] = "Clean"
    nsys_devices[code] = facts


def new_imei():
    while True:
        tac, brand, model = rng.choice(MODELS)
        body = tac + "".join(rng.choice("0123456789") for _ in range(6))
        code = body + luhn_digit(body)
        if code not in used_codes:
            used_codes.add(code)
            know(code, brand, model, True)
            return {"imei": code, "brand": brand, "model": model}


def new_serial():
    while True:
        code = "".join(rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789") for _ in range(12))
        if code not in used_codes and not code.isdigit():
            used_codes.add(code)
            brand, model = rng.choice(SERIAL_MODELS)
            know(code, brand, model, False)
            return {"imei": code, "brand": brand, "model": model}


def new_device():
    return new_serial() if rng.random() < 0.06 else new_imei()


# Version-1 UUIDs made from the movement's own time, as the application makes them.
UUID_EPOCH = dt.datetime(1582, 10, 15, tzinfo=dt.timezone.utc)
NODE = 0x5E0A1C2B3D4F | 0x010000000000  # multicast bit set: a random node


def uuid1(when, seq):
    ticks = int((when - UUID_EPOCH).total_seconds() * 10_000_000) + seq
    low = ticks & 0xFFFFFFFF
    mid = (ticks >> 32) & 0xFFFF
    high = ((ticks >> 48) & 0x0FFF) | 0x1000
    clock = 0x8000 | rng.getrandbits(14)
    return f"{low:08x}-{mid:04x}-{high:04x}-{clock:04x}-{NODE:012x}"


def stamp(when):
    return when.strftime("%Y-%m-%d %H:%M:%S.") + f"{when.microsecond // 1000:03d}Z"


movements = []


def movement(kind, person, task, when, devices, deleted=None, date_text=None, deleted_devices=0):
    op_id = uuid1(when, 0)
    stored = {}
    all_devices = [dict(d) for d in devices] + [dict(new_device(), deleted=True) for _ in range(deleted_devices)]
    if deleted_devices:
        rng.shuffle(all_devices)
    for i, d in enumerate(all_devices):
        dev_id = uuid1(when - dt.timedelta(seconds=20 * (len(all_devices) - i)), i + 1)
        entry = {"deviceID": dev_id, "imei": d["imei"], "brand": d["brand"], "model": d["model"]}
        if d.get("deleted"):
            entry["deleted"] = True
        stored[dev_id] = entry
    op = {"operationID": op_id, "type": kind, "user": person, "task": task,
          "creation_date": date_text if date_text is not None else stamp(when), "devices": stored}
    if deleted is not None:
        op["deleted"] = deleted
    movements.append(op)
    return op


def moment(day, hour_from=7, hour_to=16):
    t = dt.datetime.combine(day, dt.time(), tzinfo=dt.timezone.utc)
    return t + dt.timedelta(seconds=rng.randrange(hour_from * 3600, hour_to * 3600), milliseconds=rng.randrange(1000))


# The balanced part: day after day, devices come in and go out again a few days later.
start = dt.date(2023, 12, 4)
end = dt.date(2024, 3, 1)
days = [start + dt.timedelta(n) for n in range((end - start).days + 1)]
days = [d for d in days if d.weekday() < 5 and not (d.month == 12 and d.day in (25, 26)) and d != dt.date(2024, 1, 1)]
in_stock = []  # (device, day in)
left_stock = []  # devices that went out (some come back)
undated_done = False
for n, day in enumerate(days):
    for _ in range(rng.choice([2, 2, 3])):
        count = rng.choice([1, 1, 1, 2, 2, 3])
        devices = []
        for _ in range(count):
            if left_stock and rng.random() < 0.08:
                devices.append(left_stock.pop(rng.randrange(len(left_stock))))
            else:
                devices.append(new_device())
        when = moment(day)
        undated = not undated_done and n == 20
        movement("IN", rng.choice(PERSONS), rng.choice(IN_TASKS), when, devices,
                 date_text="01/03/2024" if undated else None, deleted_devices=1 if rng.random() < 0.05 else 0)
        undated_done = undated_done or undated
        in_stock.extend((d, day) for d in devices)
    # Out again after two days at least; the last day empties the stock.
    last_day = n == len(days) - 1
    for _ in range(1 if last_day else rng.choice([1, 2, 2, 3, 3])):
        ready = [e for e in in_stock if (day - e[1]).days >= 2 or last_day]
        if not ready:
            break
        rng.shuffle(ready)
        take = ready if last_day else ready[: rng.choice([1, 1, 2, 2, 3])]
        for e in take:
            in_stock.remove(e)
        devices = [e[0] for e in take]
        left_stock.extend(devices)
        movement("OUT", rng.choice(PERSONS), rng.choice(OUT_TASKS), moment(day, 13, 17), devices)
assert not in_stock

# What is left unmatched, person by person.
def late(day_offset):
    return moment(dt.date(2024, 2, 5) + dt.timedelta(day_offset))

still_in = {}
# tom: 7 = a TEST of 2, one typed "in", 3 still in stock, one out that never came in.
movement("TEST", "tom", "Essai lecteur code-barres", late(1), [new_imei(), new_imei()])
movement("in", "tom", "Réception colis DHL", late(3), [new_imei()])
still_in["tom"] = [new_imei(), new_imei(), new_imei()]
movement("IN", "tom", "Retour réparation", late(8), still_in["tom"][:2])
movement("IN", "tom", "Reprise point de vente", late(17), still_in["tom"][2:])
movement("OUT", "tom", "Vente grossiste", late(10), [new_imei()])
# Tom: 4 = three IMEIs and a serial number still in stock.
still_in["Tom"] = [new_imei(), new_imei(), new_imei(), new_serial()]
movement("IN", "Tom", "Réception colis DHL", late(15), still_in["Tom"])
# sarah: 4 still in stock, in two movements.
still_in["sarah"] = [new_imei() for _ in range(4)]
movement("IN", "sarah", "Contrôle NSYS", late(4), still_in["sarah"][:2])
movement("IN", "sarah", "Retour réparation", late(22), still_in["sarah"][2:])
# karim: 2 = a TEST of one device, one out that never came in.
movement("TEST", "karim", "Essai lecteur code-barres", late(9), [new_imei()])
movement("OUT", "karim", "Envoi reconditionneur", late(11), [new_imei()])
# julie: 1 still in stock (the README's "still IN" code).
still_in["julie"] = [new_imei()]
movement("IN", "julie", "Réception colis DHL", late(18), still_in["julie"])

# Five deleted movements: mistakes corrected by deleting them (one marked "TRUE" as text).
for i, mark in enumerate([True, True, "TRUE", True, True]):
    kind = "IN" if i % 2 == 0 else "OUT"
    movement(kind, PERSONS[i], rng.choice(IN_TASKS if kind == "IN" else OUT_TASKS), late(2 * i + 1),
             [new_imei() for _ in range(rng.choice([1, 2]))], deleted=mark)

# The codes the README offers to scan.
fresh = [new_imei()["imei"] for _ in range(10)]
scan_serial = new_serial()["imei"]
slow = new_imei()["imei"]
unknown_body = "35332811999999"
unknown = unknown_body + luhn_digit(unknown_body)
assert unknown not in used_codes

# The database delivers members in key order.
movements.sort(key=lambda m: m["operationID"])
tree = json.loads(DATA.read_text(encoding="utf-8"))
tree["database"].setdefault("zntools", {})["stock"] = {
    "in_out_operations": {m["operationID"]: m for m in movements}}
tree["nsys"] = {"devices": nsys_devices, "special": {slow: {"delay_ms": 3000}}}
DATA.write_text(json.dumps(tree, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")

rows = sum(len(m["devices"]) for m in movements)
print(f"{len(movements)} movements, {rows} device entries, {len(nsys_devices)} codes known to NSYS")
print("fresh IMEIs:", " ".join(fresh))
print("still IN (julie):", still_in["julie"][0]["imei"])
print("serial number:", scan_serial)
print("unknown to NSYS:", unknown)
print("answered after 3 s:", slow)
