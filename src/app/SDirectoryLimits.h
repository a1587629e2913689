#pragma once

// How much of an organization chart the client takes in one download. The server sends
// the chart in parts and the client asks for the next part until the last one comes;
// a server that never sends the last part (or claims a total it never reaches) would
// otherwise be asked forever while the chart grows in memory.
//
// Real charts have up to some tens of thousands of people in a few dozen parts; the
// bounds are far above that, so no real company meets them. Against a server answering
// as fast as it can on the same machine the part limit ends a download in under two
// seconds; the row limit holds the chart to about 0.8 GB (bench_endless_directory).
// Tests inject small values.
struct SDirectoryLimits
{
    int maxParts = 20000;  // parts of one download, the first included
    int maxRows = 1000000; // people and departments of one download
};
