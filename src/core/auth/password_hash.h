#pragma once

#include <QString>

namespace znt {

// Staff passwords are stored as Argon2id hashes in the standard encoded form
// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" (19 MiB, 2 passes, 1 lane, a random
// 16-byte salt). Accounts from before the hashing still hold their password as clear text.

// A new hash of `password` with a fresh random salt. Throws znt::Error when no random source
// or no memory is available.
QString hashPassword(const QString& password);

// True when `stored` has the encoded Argon2id form (anything else is a clear-text password).
bool isPasswordHash(const QString& stored);

// Whether `typed` is the password `stored` holds: a hash is verified, a clear-text password
// is compared as text, letter case included. A hash asking for more than 64 MiB, 10 passes or
// 4 lanes is refused without being computed.
bool verifyPassword(const QString& stored, const QString& typed);

} // namespace znt
