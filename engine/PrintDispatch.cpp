/*
 * Sends a checked job down the path it names: a spooled job opens its system printer through the
 * front end's opener and runs as a SpooledJob; a direct job runs as a DirectPortJob on the
 * target's port.
 */
#include "engine/PrintDispatch.h"

namespace tagsmith {

std::string PrintTarget::name() const
{
    return port ? port->name() : printer;
}

JobOutcome runPrintJob(const CheckedJob& job, PrintTarget& target, JobControl& control)
{
    if (job.path() == PrintPath::Spooled) {
        if (!target.openPrinter)
            return JobOutcome::failure("No system printer is available to this program");
        std::unique_ptr<LinePrinter> printer;
        if (Status opened = target.openPrinter(printer); !opened)
            return JobOutcome::failure(opened.message());
        // The opened printer lives until this function returns, so it outlasts the run that uses
        // it.
        return SpooledJob(*printer).run(job, control);
    }
    if (!target.port)
        return JobOutcome::failure("No printer port is set");
    target.port->watch(&control, target.portTimeout);
    return DirectPortJob(*target.port, target.codePage).run(job, control);
}

} // namespace tagsmith
