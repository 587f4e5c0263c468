# Reference values for the curves of SURVIVAL;Plot (tests/engine/duration/survival_plots_test.cpp)
# on lung.csv (written by make_survival_oracle.R): the Cox model's survival at the means of the
# regressors and at two given regressor vectors (survfit of coxph with Breslow ties), and the
# Weibull model's survival and hazard at the means, from survreg's estimates, at the durations
# i t_max / 100 (t_max the longest duration). The product-limit curve is survfit's, in
# survival_reference.txt. Run from this folder: Rscript make_survival_plots_oracle.R
suppressMessages(library(survival))
d <- read.csv("lung.csv")
out <- file("survival_plots_reference.txt", "w")
writeLines(sprintf("# made by make_survival_plots_oracle.R with %s, survival %s", R.version.string,
                   packageVersion("survival")), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)

fit <- coxph(Surv(time, died) ~ age + sex, data = d, ties = "breslow")
s <- survfit(fit)
put("cox.time", s$time)
put("cox.surv", s$surv)
given <- data.frame(age = c(50, 70), sex = c(1, 2))
sg <- survfit(fit, newdata = given)
put("cox.given1", sg$surv[, 1])
put("cox.given2", sg$surv[, 2])

w <- survreg(Surv(time, died) ~ age + sex, data = d, dist = "weibull")
xbar <- c(1, mean(d$age), mean(d$sex))
lambda <- exp(-sum(coef(w) * xbar))
P <- 1 / w$scale
t <- (1:100) * max(d$time) / 100
S <- exp(-(lambda * t)^P)
put("weibull.t", t)
put("weibull.S", S)
put("weibull.h", lambda * P * (lambda * t)^(P - 1))
close(out)
