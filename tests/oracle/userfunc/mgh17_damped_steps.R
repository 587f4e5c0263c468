# NIST MGH17 from its first start (50, 150, -100, 1, 2), where the moment matrix of the
# linearized regression is singular: MINPACK's lmder (minpack.lm::nls.lm with the exact
# derivatives; scaled damping inside a trust region) reaches the certified values, as NLSQ's
# damped steps do (tests/engine/userfunc/nlsq_strd_test.cpp scores those against the certified file).
# nls() itself stops at once with "singular gradient matrix at initial parameter estimates".
#   Rscript mgh17_damped_steps.R
# Output (R 4.2.2, minpack.lm 1.2.3):
#   0.375410052107 1.93584691272 -1.46468713662 0.0128675346401 0.0221226996616
#   sse 5.46489469748e-05 after 545 iterations
suppressMessages(library(minpack.lm))
d <- read.table("strd_nls/MGH17.dat", skip = 60, col.names = c("y", "x"))
res <- function(p) d$y - (p[1] + p[2] * exp(-d$x * p[4]) + p[3] * exp(-d$x * p[5]))
jac <- function(p) -cbind(1, exp(-d$x * p[4]), exp(-d$x * p[5]),
                          -d$x * p[2] * exp(-d$x * p[4]), -d$x * p[3] * exp(-d$x * p[5]))
m <- nls.lm(par = c(50, 150, -100, 1, 2), fn = res, jac = jac,
            control = nls.lm.control(maxiter = 1000, maxfev = 100000, ftol = 1e-15, ptol = 1e-15))
cat(sprintf("%.12g", m$par), "\n")
cat(sprintf("sse %.12g after %d iterations\n", sum(m$fvec^2), m$niter))
