#pragma once

// What became of one request to a drive. Thread: any (a plain value).
// - Answered: the drive's answer came; the drive did it (or read it).
// - Refused: the drive answered with an exception; it did not do it.
// - Withdrawn: the frame never left the host and never will; the drive did not do it.
// - Unknown: the frame left the host and no answer came in time; the drive may have done it.
// Pending only while the request still waits for one of those.
enum class RequestOutcome { Pending, Answered, Refused, Withdrawn, Unknown };

// The outcome of several requests taken together: Answered only when every one was; Unknown as
// soon as one is (the drive may have done part of it); else Refused before Withdrawn.
inline RequestOutcome joinOutcomes(RequestOutcome a, RequestOutcome b)
{
    auto rank = [](RequestOutcome o) {
        switch (o) {
        case RequestOutcome::Answered:
            return 0;
        case RequestOutcome::Withdrawn:
            return 1;
        case RequestOutcome::Refused:
            return 2;
        case RequestOutcome::Pending:
            return 3;
        case RequestOutcome::Unknown:
            return 4;
        }
        return 4;
    };
    return rank(a) >= rank(b) ? a : b;
}

// Whether the drive may have carried the request out.
inline bool mayHaveActed(RequestOutcome o)
{
    return o == RequestOutcome::Answered || o == RequestOutcome::Unknown || o == RequestOutcome::Pending;
}

const char *outcomeName(RequestOutcome o);
