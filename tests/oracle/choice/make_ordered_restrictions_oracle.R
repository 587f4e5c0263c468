# Reference values of ORDERED;Rst= and ;Cml: (tests/engine/choice/ordered_choice_test.cpp), from
# ordinal::clm on MASS housing (one row per respondent, satisfaction 0-2), probit link.
# Run: Rscript make_ordered_restrictions_oracle.R > ordered_restrictions_reference.txt
# ;Rst= fixing the coefficient of conth at 0.3 is clm with offset(0.3 * conth); ;Cml: b(2) -
# b(3) = 0 (inflm and inflh equal) is clm with the one regressor inflm + inflh. As in
# make_ordered_oracle.R, constant = -theta_1 and mu_1 = theta_2 - theta_1, the covariance
# carried through that linear map; a fixed parameter has variance 0.
suppressMessages({library(MASS); library(ordinal)})
h <- housing[rep(seq_len(nrow(housing)), housing$Freq), ]
y <- as.integer(h$Sat) - 1
d <- data.frame(inflm = as.numeric(h$Infl == "Medium"), inflh = as.numeric(h$Infl == "High"),
                apart = as.numeric(h$Type == "Apartment"),
                atrium = as.numeric(h$Type == "Atrium"),
                terrace = as.numeric(h$Type == "Terrace"), conth = as.numeric(h$Cont == "High"),
                sat = factor(y, ordered = TRUE))
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
ctl <- clm.control(gradTol = 1e-12, maxIter = 200)
# theta(1..2), beta(1..k) of clm to our 8 parameters (const, inflm, inflh, apart, atrium,
# terrace, conth, mu1) through the rows of A (columns: theta1, theta2, then beta).
to_ours <- function(fit, A, fixed) {
  p <- c(fit$alpha, fit$beta)
  b <- drop(A %*% p) + fixed
  V <- A %*% vcov(fit) %*% t(A)
  list(b = b, se = sqrt(pmax(diag(V), 0)))
}
# Fixed conth = 0.3.
fit <- clm(sat ~ inflm + inflh + apart + atrium + terrace + offset(0.3 * conth), data = d,
           link = "probit", control = ctl)
A <- matrix(0, 8, 7)
A[1, 1] <- -1
for (k in 1:5) A[1 + k, 2 + k] <- 1
A[8, 2] <- 1; A[8, 1] <- -1
r <- to_ours(fit, A, c(0, 0, 0, 0, 0, 0, 0.3, 0))
out("fix.b", r$b); out("fix.se", r$se); out("fix.logl", logLik(fit)[1])
# inflm and inflh equal.
d$infl <- d$inflm + d$inflh
fit <- clm(sat ~ infl + apart + atrium + terrace + conth, data = d, link = "probit",
           control = ctl)
A <- matrix(0, 8, 7)
A[1, 1] <- -1
A[2, 3] <- 1; A[3, 3] <- 1
for (k in 2:5) A[2 + k, 2 + k] <- 1
A[8, 2] <- 1; A[8, 1] <- -1
r <- to_ours(fit, A, rep(0, 8))
out("equal.b", r$b); out("equal.se", r$se); out("equal.logl", logLik(fit)[1])
